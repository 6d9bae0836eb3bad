// The script of the headless driver: actions read from W16_SCRIPT (or given by a test), one
// a line, consumed in order whenever the program looks for input and nothing else is queued.
// The script is UTF-8, as everything on the host side is; the texts it gives the program
// (settext, type, key) are turned into the Windows character set, and a text screenshot is
// written back in UTF-8.
#include <cstdio>
#include <cstdlib>

#include "base/codepages.h"
#include "platform/drivers/drivers_internal.h"
#include "platform/gdi/grid.h"
#include "platform/gdi/pixels.h"
#include "platform/kernel/kernel_host.h"
#include "platform/kernel/kernel_internal.h"
#include "platform/user/input.h"

namespace w16::drivers {

namespace {

using namespace w16::user;

// Bad stands for a line that could not be understood. It is queued like the rest, so its complaint
// appears only when the script reaches it and the actions before it still run.
enum class Kind { Answer, SetText, Click, Key, Type, Shift, Wait, Screenshot, Bad };

// One parsed line. Which fields mean something depends on kind: id goes with SetText and Click,
// vk, ch and mods with Key, ms with Wait, down with Shift. kind starts as Bad, so a return before
// it is set yields a bad line.
struct Action {
    Kind kind = Kind::Bad;
    int line = 0;
    std::string raw;  // the line as written, for messages
    std::string arg;  // text, button name, path; the complaint for a bad line
    int id = 0;
    WORD vk = 0;
    int ch = 0;
    int mods = 0;
    DWORD ms = 0;
    bool down = false;
};

// Where the script stands. pos is the next action, and pos at the end of actions means an empty
// script. until counts only while waiting is set, and boxSince only while boxWait is set.
struct ScriptState {
    std::vector<Action> actions;
    size_t pos = 0;
    bool waiting = false;
    DWORD until = 0;
    bool boxWait = false;
    DWORD boxSince = 0;
};

ScriptState& S() {
    static ScriptState s;
    return s;
}

std::string Lower(std::string s) {
    for (char& c : s) c = (char)std::tolower((unsigned char)c);
    return s;
}

// Takes plain decimal digits from 0 to max; a sign, a blank or an empty string is refused. out is
// written only on success.
bool ParseNumber(const std::string& s, long max, long* out) {
    if (s.empty() || s.size() > 10) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    long v = std::atol(s.c_str());
    if (v > max) return false;
    *out = v;
    return true;
}

// A script line as it may stand in the log: valid UTF-8 passes, control characters and
// bytes that are not UTF-8 are written \xHH.
std::string Printable(const std::string& line) {
    std::string out;
    for (size_t i = 0; i < line.size();) {
        unsigned char c = (unsigned char)line[i];
        char32_t cp;
        // A zero length means no valid character starts at this byte. Only that byte is then
        // escaped and decoding tries again at the next one, so a tab comes out as \x09 and the
        // text after a broken byte stays readable.
        size_t len = codepages::DecodeUtf8At(line, i, &cp);
        if (c >= 0x20 && c != 0x7F && len) {
            out.append(line, i, len);
            i += len;
            continue;
        }
        char b[8];
        std::snprintf(b, sizeof b, "\\x%02X", c);
        out += b;
        ++i;
    }
    return out;
}

// Text of the script in the Windows character set; false (with the complaint) when the
// text holds a character that set lacks.
bool ToWindowsText(const std::string& utf8, std::string* ansi, std::string* why) {
    char32_t bad = 0;
    if (auto t = codepages::Utf8ToCp1252(utf8, &bad)) {
        *ansi = *t;
        return true;
    }
    // Both the number and the character itself are shown, since the character alone may not be
    // legible: U+4E2D for a Chinese character, say.
    char u[16];
    std::snprintf(u, sizeof u, "U+%04X", (unsigned)bad);
    std::string shown;
    codepages::AppendUtf8(shown, bad);
    *why = std::string(u) + " (" + shown + ") has no form in the Windows character set";
    return false;
}

// The names in the table are tried first, in any case. What is left must be a single character, or
// alt+ and a single character; a is changed only when the key is known.
bool ParseKey(const std::string& spec, Action& a) {
    static const struct {
        const char* name;
        WORD vk;
        int ch;
        int mods;
    } named[] = {
        {"enter", VK_RETURN, '\r', ModNone},
        {"esc", VK_ESCAPE, 27, ModNone},
        {"escape", VK_ESCAPE, 27, ModNone},
        {"tab", VK_TAB, '\t', ModNone},
        {"shift+tab", VK_TAB, '\t', ModShift},
        {"space", VK_SPACE, ' ', ModNone},
        {"backspace", VK_BACK, 8, ModNone},
        {"delete", VK_DELETE, 0, ModNone},
        {"home", VK_HOME, 0, ModNone},
        {"end", VK_END, 0, ModNone},
        {"left", VK_LEFT, 0, ModNone},
        {"right", VK_RIGHT, 0, ModNone},
        {"up", VK_UP, 0, ModNone},
        {"down", VK_DOWN, 0, ModNone},
        {"pgup", VK_PRIOR, 0, ModNone},
        {"pgdn", VK_NEXT, 0, ModNone},
        {"alt+f4", 0x73, 0, ModAlt},
    };
    std::string l = Lower(spec);
    for (auto& n : named)
        if (l == n.name) {
            a.vk = n.vk;
            a.ch = n.ch;
            a.mods = n.mods;
            return true;
        }
    // The text is already in the Windows character set, one byte a character, so the length of
    // five also fits alt+ with an accented letter, which would take two bytes in UTF-8.
    bool alt = l.size() == 5 && l.compare(0, 4, "alt+") == 0;
    if (spec.size() == 1 || alt) {
        // Taken from spec, not from the lowered copy, so that A and a stay different: A gives the
        // character A with whatever shift CharToVk reports. With alt+ that shift is not passed on.
        unsigned char c = (unsigned char)spec.back();
        bool shift;
        a.vk = CharToVk(c, &shift);
        a.ch = c;
        a.mods = alt ? ModAlt : (shift ? ModShift : ModNone);
        return true;
    }
    return false;
}

// Never fails outright: a line that does not parse comes back as Bad with the complaint in arg.
// Verbs are matched in any case, and exactly one space separates the verb from the rest, so
// further spaces belong to the text.
Action ParseLine(const std::string& text, int no) {
    Action a;
    a.line = no;
    a.raw = Printable(text);
    if (!codepages::DecodeUtf8(text)) {
        a.arg = "not UTF-8";
        return a;
    }
    size_t sp = text.find(' ');
    std::string verb = Lower(text.substr(0, sp));
    std::string rest = sp == std::string::npos ? "" : text.substr(sp + 1);
    // Also resets kind. The reason is copied into arg, so a pointer into a local string may be
    // passed.
    auto bad = [&](const char* why) {
        a.kind = Kind::Bad;
        a.arg = why;
        return a;
    };
    long n;
    if (verb == "answer") {
        static const char* const names[] = {"ok", "cancel", "yes", "no", "abort", "retry", "ignore"};
        for (auto* x : names)
            if (Lower(rest) == x) {
                a.kind = Kind::Answer;
                a.arg = rest;
                return a;
            }
        return bad("not a button: OK, Cancel, Yes or No");
    }
    if (verb == "settext") {
        // Without a second space the whole rest is the id and the text is empty: settext 12 clears
        // control 12, while settext 12 Bob puts Bob there.
        size_t b = rest.find(' ');
        if (!ParseNumber(rest.substr(0, b), 0xFFFF, &n)) return bad("settext <id> <text>");
        std::string why;
        if (!ToWindowsText(b == std::string::npos ? "" : rest.substr(b + 1), &a.arg, &why))
            return bad(why.c_str());
        a.kind = Kind::SetText;
        a.id = (int)n;
        return a;
    }
    if (verb == "click") {
        if (!ParseNumber(rest, 0xFFFF, &n)) return bad("click <id>");
        a.kind = Kind::Click;
        a.id = (int)n;
        return a;
    }
    if (verb == "key") {
        std::string key, why;
        if (!ToWindowsText(rest, &key, &why)) return bad(why.c_str());
        if (!ParseKey(key, a)) return bad("not a key");
        a.kind = Kind::Key;
        return a;
    }
    if (verb == "type") {
        std::string why;
        if (!ToWindowsText(rest, &a.arg, &why)) return bad(why.c_str());
        a.kind = Kind::Type;
        return a;
    }
    if (verb == "shift") {
        if (Lower(rest) != "down" && Lower(rest) != "up") return bad("shift down|up");
        a.kind = Kind::Shift;
        a.down = Lower(rest) == "down";
        return a;
    }
    if (verb == "wait") {
        // The limit is one day in milliseconds, far below the half range of a DWORD that Before
        // can tell apart.
        if (!ParseNumber(rest, 86400000L, &n)) return bad("wait <ms>");
        a.kind = Kind::Wait;
        a.ms = (DWORD)n;
        return a;
    }
    if (verb == "screenshot") {
        if (rest.empty()) return bad("screenshot <file>");
        a.kind = Kind::Screenshot;
        a.arg = rest;
        return a;
    }
    return bad("unknown action");
}

// A line that does not fit what is on the screen: say so, and drop the rest of the script.
void Fail(const Action& a, const std::string& why) {
    // On a terminal's stderr the line would only write over the console driver's screen.
    if (DriverName() == "headless" || !LogIsTerminal())
        Notice("script: line " + std::to_string(a.line) + ": " + a.raw + ": " + why);
    ScriptState& s = S();
    // Moving pos to the end, not clearing the list, keeps the caller's reference to the failed
    // action valid. ScriptStep answers Empty from here on.
    s.pos = s.actions.size();
    s.waiting = s.boxWait = false;
}

// The control that a settext or click names, or 0 after Fail has already reported the reason and
// dropped the script; the caller has nothing more to report. An open message box is checked first,
// because it must be answered before the dialog can be used.
HWND ControlOfActiveDialog(const Action& a) {
    if (ActiveMessageBox()) {
        Fail(a, "a message box is open");
        return 0;
    }
    HWND dlg = ModalDialogForScript();
    if (!dlg) {
        Fail(a, "no dialog is open");
        return 0;
    }
    HWND c = GetDlgItem(dlg, a.id);
    if (!c) {
        Fail(a, "the dialog has no control " + std::to_string(a.id));
        return 0;
    }
    // The script may do only what a user could, so a hidden or disabled control ends it.
    if (!IsWindowVisible(c) || !EnabledChain(c)) {
        Fail(a, "control " + std::to_string(a.id) + (IsWindowVisible(c) ? " is disabled" : " is hidden"));
        return 0;
    }
    return c;
}

bool Writable(const std::string& path, const std::string& data) {
    FILE* f = kernel::host::OpenFile(path, "wb");
    if (!f) return false;
    bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    // fclose comes first in the condition so that the file is closed even after a short write. Its
    // result counts too, since buffered data may fail to reach the disk only then.
    return std::fclose(f) == 0 && ok;
}

// Compares tick counts across the wrap of the 32-bit counter: for a = 0xFFFFFFF0 and b = 0x10 the
// difference is -32, so a is earlier. Holds while the two are less than 2^31 ms apart.
bool Before(DWORD a, DWORD b) { return (int32_t)(a - b) < 0; }

}  // namespace

// Replaces the script and forgets any wait in progress. Blank lines and lines starting with # are
// skipped but still counted, so messages give the line's number in the text.
void ScriptReset(const std::string& text) {
    ScriptState& s = S();
    s = ScriptState{};
    int no = 0;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        ++no;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') continue;
        // Only leading blanks are cut; trailing ones stay, as they may be part of a text to type.
        s.actions.push_back(ParseLine(line.substr(first), no));
    }
}

bool ScriptEmpty() { return S().pos >= S().actions.size(); }

// since tells when the wait for a message box began, and means something only when the result is
// true.
bool ScriptBlockedOnBox(DWORD, DWORD* since) {
    *since = S().boxSince;
    return S().boxWait;
}

// Blames the action the script is standing at and drops it with all that follow; does nothing on
// an empty script.
void ScriptDropStuck(const char* why) {
    if (!ScriptEmpty()) Fail(S().actions[S().pos], why);
}

// Tries the current action once. Delivered means the script moved on or was dropped, so the caller
// should look again; the Blocked results leave pos where it is, and the same action is tried at
// the next call. until is written only with BlockedTime.
Step ScriptStep(DWORD* until) {
    ScriptState& s = S();
    if (s.pos >= s.actions.size()) return Step::Empty;
    const Action& a = s.actions[s.pos];
    if (a.kind != Kind::Answer) s.boxWait = false;
    switch (a.kind) {
        case Kind::Bad: Fail(a, a.arg); return Step::Delivered;
        case Kind::Wait:
            // The time runs from the first call that reaches the action, not from when the script
            // was read. Later calls keep the same deadline.
            if (!s.waiting) {
                s.waiting = true;
                s.until = Now() + a.ms;
            }
            if (!Before(Now(), s.until)) {
                s.waiting = false;
                ++s.pos;
                return Step::Delivered;
            }
            *until = s.until;
            return Step::BlockedTime;
        case Kind::Answer: {
            HWND box = ActiveMessageBox();
            if (!box) {
                // Only the first fruitless look sets the time, so boxSince measures the whole
                // wait.
                if (!s.boxWait) {
                    s.boxWait = true;
                    s.boxSince = Now();
                }
                return Step::BlockedBox;
            }
            s.boxWait = false;
            int id = MessageBoxButtonId(box, a.arg.c_str());
            if (!id) {
                Fail(a, "the message box has no such button");
                return Step::Delivered;
            }
            ++s.pos;
            // Posted as the button's own click would be, so the box handles it from its message
            // loop and not inside this call.
            PostMessage(box, WM_COMMAND, (WPARAM)id, MAKELONG(GetDlgItem(box, id), BN_CLICKED));
            return Step::Delivered;
        }
        case Kind::SetText:
        case Kind::Click: {
            HWND c = ControlOfActiveDialog(a);
            if (!c) return Step::Delivered;
            // pos moves on before the control is touched, so a look for input made from within
            // that call would find the next action, not this one again.
            ++s.pos;
            if (a.kind == Kind::SetText) {
                SetWindowText(c, a.arg.c_str());
            } else {
                RECT r;
                GetClientRect(c, &r);
                // A client rectangle starts at 0, 0, so half of right and bottom is the middle:
                // 40, 10 for a button of 80 by 20.
                QueueClick(c, r.right / 2, r.bottom / 2);
            }
            return Step::Delivered;
        }
        case Kind::Key:
        case Kind::Type:
            // Without a window to receive them the keys would go nowhere, so the script ends with
            // a message instead.
            if (!FocusWindow() && !ActiveWindow()) {
                Fail(a, "no window takes keys");
                return Step::Delivered;
            }
            ++s.pos;
            if (a.kind == Kind::Key)
                QueueKey(a.vk, a.ch, a.mods);
            else
                QueueChars(a.arg);
            return Step::Delivered;
        case Kind::Shift:
            ++s.pos;
            // The state outlasts this action; among the script's actions only another shift line
            // sets it again.
            SetStickyShift(a.down);
            return Step::Delivered;
        case Kind::Screenshot: {
            Action copy = a;
            // A name ending in .png takes a picture of the pixel screen; any other, the
            // text of the grid.
            bool png = copy.arg.size() > 4 && Lower(copy.arg.substr(copy.arg.size() - 4)) == ".png";
            if (png && gdi::ActiveDevice() != gdi::Device::Pixels) {
                Fail(copy, "the screen is a character grid (W16_DEVICE=pixels draws one in pixels)");
                return Step::Delivered;
            }
            if (png ? !Writable(copy.arg, gdi::EncodePng(gdi::Pixels()))
                    // The grid holds Windows characters; the file is host text.
                    : !Writable(copy.arg, kernel::AnsiToUtf8(gdi::ScreenText()))) {
                Fail(copy, "cannot write the file");
                return Step::Delivered;
            }
            ++s.pos;
            return Step::Delivered;
        }
    }
    return Step::Empty;
}

}  // namespace w16::drivers
