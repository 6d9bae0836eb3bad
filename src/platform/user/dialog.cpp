// Dialogs: the template parser, DialogBoxIndirect with its modal loop, the dialog window
// procedure and DefDlgProc, the dialog manager (Tab, arrows, Enter, Esc, mnemonics), dialog
// units and the functions that address a dialog's controls by id.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/dialog_template.h"
#include "platform/drivers/driver.h"
#include "platform/user/dlgtemplate.h"
#include "platform/user/modal.h"
#include "platform/user/user_internal.h"

namespace w16::user {

namespace {

// Turns the bytes of a dialog template into a window with controls and runs it until it is ended.
// DialogBoxIndirect parses the template, CreateDialogAndRun resolves the classes, creates the
// windows and sends WM_INITDIALOG, and RunModal pumps messages, offering them to DialogKeyboard
// before they are dispatched. EndDialog only records a result and a flag in the dialog's
// DialogInfo, which the loop reads on its next turn; the ModalScope then destroys the window and
// restores owner and focus. Messages meet the program's procedure first, in DialogWndProc, and
// DefDlgProc takes what it declines.
struct Reader {
    const BYTE* p;
    size_t n;
    // Stays at or below n: a read that would pass the end returns false instead of moving beyond
    // it. The subtraction n - pos in the methods below relies on that.
    size_t pos = 0;
    bool Byte(BYTE& v) {
        if (pos >= n) return false;
        v = p[pos++];
        return true;
    }
    // Little-endian and built from single bytes, because template fields follow strings of varying
    // length and so need not be aligned.
    bool Word(WORD& v) {
        if (n - pos < 2 || pos > n) return false;
        v = (WORD)(p[pos] | (p[pos + 1] << 8));
        pos += 2;
        return true;
    }
    bool Short(int16_t& v) {
        WORD w;
        if (!Word(w)) return false;
        v = (int16_t)w;
        return true;
    }
    bool Dword(DWORD& v) {
        WORD lo, hi;
        if (!Word(lo) || !Word(hi)) return false;
        v = (DWORD)lo | ((DWORD)hi << 16);
        return true;
    }
    // The terminating zero must lie inside the buffer; a string cut off by the end fails. On
    // success pos stands behind the zero, so an empty string takes one byte.
    bool Str(std::string& s) {
        const BYTE* end = pos < n ? (const BYTE*)std::memchr(p + pos, 0, n - pos) : nullptr;
        if (!end) return false;
        s.assign((const char*)p + pos, (size_t)(end - (p + pos)));
        pos = (size_t)(end - p) + 1;
        return true;
    }
    bool Peek(BYTE& v) const {
        if (pos >= n) return false;
        v = p[pos];
        return true;
    }
    // A name, or 0xFF and a 16-bit ordinal (kept as "#n").
    bool NameOrOrdinal(std::string& s) {
        BYTE b;
        if (!Peek(b)) return false;
        if (b != 0xFF) return Str(s);
        ++pos;
        WORD ord;
        if (!Word(ord)) return false;
        s = std::to_string(ord);
        s.insert(s.begin(), '#');
        return true;
    }
};

// Rounds to the nearest integer, halves away from zero, by working on absolute values and putting
// the sign back: 10 * 1 / 3 gives (10 + 1) / 3 = 3, and -9 * 1 / 6 gives -((9 + 3) / 6) = -2. The
// product is 64 bits wide, so two ints cannot overflow it. A zero divisor yields 0.
int MulDivRound(int a, int b, int c) {
    long long p = (long long)a * b, q = c;
    if (q == 0) return 0;
    bool neg = (p < 0) != (q < 0);
    p = std::llabs(p);
    q = std::llabs(q);
    long long r = (p + q / 2) / q;
    return (int)(neg ? -r : r);
}

// Dialog units on the character grid. A cell is taken as three horizontal and six vertical
// dialog units: that keeps the shape of a cell (twice as high as wide, as dialog units are
// nearly square on a screen), and it gives a line of grid text about as many characters as the
// dialog font puts into the same width, whose letters are narrower on average than the
// font's base unit. With one cell per base unit (4 by 8) the texts of a template overflow
// their controls.
constexpr int kUnitsPerCellX = 3, kUnitsPerCellY = 6;
// On the pixel device, as on a Windows screen: x * baseX / 4 and y * baseY / 8, from the
// base units (average letter width, cell height) of the dialog's font.
struct Units {
    int bx = 0, by = 0;  // 0 on the grid
};
// Leaves both units 0 on the grid, which is how MapX and MapY know to use the cell ratios instead
// of a font.
Units UnitsOf(HFONT font) {
    Units u;
    if (gdi::PixelDevice()) gdi::BaseUnits(font, &u.bx, &u.by);
    return u;
}
// With a base unit of 8 pixels, 10 dialog units become 10 * 8 / 4 = 20 pixels; on the grid they
// become 10 / 3, rounded to 3 cells.
int MapX(int v, Units u = {}) { return u.bx ? MulDivRound(v, u.bx, 4) : MulDivRound(v, 1, kUnitsPerCellX); }
int MapY(int v, Units u = {}) { return u.by ? MulDivRound(v, u.by, 8) : MulDivRound(v, 1, kUnitsPerCellY); }

UINT DlgCode(HWND c) { return (UINT)Send(c, WM_GETDLGCODE, 0, 0); }

// Looks only at the control's own style bits, not at its ancestors; EnabledChain is the test that
// includes those. A null window is accepted and gives false.
bool Takes(const Window* c) { return c && (c->style & WS_VISIBLE) && !(c->style & WS_DISABLED); }

// Index of the direct child that has the focus or contains the window that has it, or -1 when the
// focus is elsewhere.
int IndexOfFocus(const Window* d) {
    HWND f = FocusWindow();
    for (size_t i = 0; i < d->children.size(); ++i)
        if (d->children[i] == f || IsDescendant(f, d->children[i])) return (int)i;
    return -1;
}

// Collects the tab stops afresh on each call, so controls enabled, hidden or restyled since the
// last Tab are taken into account. Child order is tab order.
void MoveTab(HWND dlg, bool back) {
    Window* d = Find(dlg);
    if (!d) return;
    std::vector<HWND> list;
    int at = -1;
    HWND f = FocusWindow();
    for (HWND c : d->children) {
        Window* k = FindLive(c);
        if (!Takes(k) || !(k->style & WS_TABSTOP) || (DlgCode(c) & DLGC_STATIC)) continue;
        if (c == f || IsDescendant(f, c)) at = (int)list.size();
        list.push_back(c);
    }
    if (list.empty()) return;
    int n = (int)list.size();
    // Wraps at both ends: with three stops, back from index 0 gives (0 - 1 + 3) % 3 = 2. When the
    // focus is on none of the listed controls, forward starts at the first and back at the last.
    int next = at < 0 ? (back ? n - 1 : 0) : (back ? (at - 1 + n) % n : (at + 1) % n);
    SetDialogFocus(list[(size_t)next], true);
}

// Arrow keys move inside the group around the focus. A group starts at a control with WS_GROUP, or
// at the first child, and ends before the next control with WS_GROUP. WS_TABSTOP plays no part
// here, so the radio buttons of a group can be reached without being tab stops.
void MoveInGroup(HWND dlg, bool back) {
    Window* d = Find(dlg);
    if (!d) return;
    int at = IndexOfFocus(d);
    int n = (int)d->children.size();
    if (at < 0 || n == 0) return;
    auto groupStart = [&](int i) {
        Window* k = Find(d->children[(size_t)i]);
        return k && (k->style & WS_GROUP);
    };
    int lo = at;
    while (lo > 0 && !groupStart(lo)) --lo;
    int hi = at + 1;
    while (hi < n && !groupStart(hi)) ++hi;
    int span = hi - lo;
    for (int step = 1; step < span; ++step) {
        // Walks the group as a ring. Adding span before the second remainder is needed because C++
        // gives a negative remainder for a negative operand: with lo = 2, span = 3 and at = 2, one
        // step back gives (-1 % 3 + 3) % 3 = 2, thus child 4. Since step stays below span, the
        // search never comes back to the focused control itself.
        int i = lo + ((at - lo + (back ? -step : step)) % span + span) % span;
        HWND c = d->children[(size_t)i];
        if (Takes(FindLive(c)) && !(DlgCode(c) & DLGC_STATIC)) {
            SetDialogFocus(c, true);
            return;
        }
    }
}

// Enter presses the focused push button if there is one, otherwise the dialog's default id.
// Without a default id it falls back to IDOK.
void PressDefault(HWND dlg) {
    HWND f = FocusWindow();
    if (f && IsDescendant(f, dlg) && IsPushButton(f) && EnabledChain(f)) {
        PressButton(f);
        return;
    }
    // Asked by message rather than read from DialogInfo, so that the program's dialog procedure
    // can answer for itself. The high word tells a real id from the plain 0 of a dialog that has
    // none.
    LRESULT r = Send(dlg, DM_GETDEFID, 0, 0);
    int id = HIWORD(r) == DC_HASDEFID ? LOWORD(r) : IDOK;
    HWND b = GetDlgItem(dlg, id);
    // A disabled button blocks the command with a beep, but an absent one does not: WM_COMMAND is
    // then sent with a zero handle, so a dialog without an OK button still hears Enter.
    if (b && !EnabledChain(b)) {
        MessageBeep(0);
        return;
    }
    Send(dlg, WM_COMMAND, (WPARAM)id, MAKELONG(b, BN_CLICKED));
}

// Used for Escape, for WM_CLOSE and by RunModal when input runs out. It only sends the command;
// whether the dialog ends is up to the procedure that receives it. As in PressDefault, a disabled
// button vetoes the command and a missing one does not.
void Cancel(HWND dlg) {
    HWND b = GetDlgItem(dlg, IDCANCEL);
    if (b && !EnabledChain(b)) {
        MessageBeep(0);
        return;
    }
    Send(dlg, WM_COMMAND, IDCANCEL, MAKELONG(b, BN_CLICKED));
}

// Upper case for the Windows Latin character set, independent of the C locale: 0xE9 becomes 0xC9.
// 0xF7 is the division sign and no letter, so it is left alone, as is 0xFF, whose capital is not
// 32 below it.
unsigned char Fold(int c) {
    unsigned char u = (unsigned char)c;
    if (u >= 'a' && u <= 'z') return (unsigned char)(u - 32);
    if (u >= 0xE0 && u <= 0xFE && u != 0xF7) return (unsigned char)(u - 32);
    return u;
}

// Finds the control whose marked letter matches ch and returns true when the key is used up.
// Buttons are focused and pressed; a static label passes the focus on. Other classes are skipped
// because their text is content and not a label.
bool Mnemonic(HWND dlg, int ch) {
    Window* d = Find(dlg);
    if (!d || d->children.empty() || ch <= ' ') return false;
    int n = (int)d->children.size();
    int start = IndexOfFocus(d);
    for (int k = 1; k <= n; ++k) {
        // The search begins behind the focused control and reaches that control last, so repeated
        // presses go round controls that share a letter. With no focus in the dialog, start is -1
        // and k = 1 gives index 0.
        int i = ((start < 0 ? -1 : start) + k) % n;
        Window* c = FindLive(d->children[(size_t)i]);
        if (!Takes(c) || !c->cls) continue;
        Builtin b = c->cls->builtin;
        if (b == Builtin::Static ? (c->style & SS_NOPREFIX) != 0 : b != Builtin::Button) continue;
        int m = MnemonicOf(c->text);
        if (!m || Fold(m) != Fold(ch)) continue;
        if (b == Builtin::Button) {
            // The handle is copied first because the focus change sends messages, and their
            // handlers could destroy the window behind c.
            HWND h = c->handle;
            SetDialogFocus(h, true);
            PressButton(h);
            return true;
        }
        // A label's mnemonic moves to the control that follows it.
        for (int j = 1; j < n; ++j) {
            HWND next = d->children[(size_t)((i + j) % n)];
            if (Takes(FindLive(next)) && !(DlgCode(next) & DLGC_STATIC)) {
                SetDialogFocus(next, true);
                break;
            }
        }
        // The key counts as used even if no later control could take the focus.
        return true;
    }
    return false;
}

// Up, Down, Page Up and Page Down move the text of a message box that is taller than its room.
bool ScrollBoxText(HWND dlg, WPARAM vk) {
    Window* d = Find(dlg);
    if (!d || !d->dlg || !d->dlg->messageBox) return false;
    Window* t = FindLive(d->dlg->scrollText);
    if (!t) return false;
    RECT c;
    GetClientRect(t->handle, &c);
    int rows = std::max(1, (int)c.bottom);
    long step;
    switch (vk) {
        case VK_UP: step = -1; break;
        case VK_DOWN: step = 1; break;
        // A page is one row less than the visible height, so one line stays in view as context;
        // the minimum of 1 keeps a one-row area moving.
        case VK_PRIOR: step = -std::max(1, rows - 1); break;
        case VK_NEXT: step = std::max(1, rows - 1); break;
        default: return false;
    }
    size_t lines = WrapSpans(t->text, std::max(0, c.right - 2), true).size();
    // The highest first line that still fills the area. With 20 lines and 8 rows it is 12: Page
    // Down goes from 0 to 7, and the next one, 14, is clamped to 12.
    long last = std::max(0L, (long)lines - rows);
    long to = std::clamp((long)t->scroll + step, 0L, last);
    if ((size_t)to != t->scroll) {
        t->scroll = (size_t)to;
        InvalidateWindow(t, nullptr, true);
    }
    return true;
}

}  // namespace

// A null result makes CreateDialogAndRun refuse the whole dialog.
const char* PredefinedClassName(BYTE b) {
    switch (b) {
        case 0x80: return "BUTTON";
        case 0x81: return "EDIT";
        case 0x82: return "STATIC";
        default: return nullptr;
    }
}

// Reads strictly in the order of the bytes; the short-circuit || chains fix that order and stop at
// the first field that does not fit. The result is built in a local and moved to *out at the end,
// so a failure leaves *out untouched. Bytes after the last control are ignored.
bool ParseDialogTemplate(const BYTE* p, size_t size, DialogTemplate* out) {
    if (!p || !out) return false;
    Reader r{p, size};
    DialogTemplate t;
    BYTE count;
    if (!r.Dword(t.style) || !r.Byte(count) || !r.Short(t.x) || !r.Short(t.y) || !r.Short(t.cx) ||
        !r.Short(t.cy))
        return false;
    if (!r.NameOrOrdinal(t.menu) || !r.Str(t.className) || !r.Str(t.caption)) return false;
    // Point size and face are present in the bytes only with this style bit; reading them without
    // it would shift each control record that follows.
    if (t.style & DS_SETFONT) {
        if (!r.Word(t.pointSize) || !r.Str(t.face)) return false;
    }
    for (int i = 0; i < count; ++i) {
        DialogItemTemplate it;
        DWORD style;
        if (!r.Short(it.x) || !r.Short(it.y) || !r.Short(it.cx) || !r.Short(it.cy) || !r.Word(it.id) ||
            !r.Dword(style))
            return false;
        it.style = style;
        BYTE b;
        if (!r.Peek(b)) return false;
        // The high bit of the first byte decides: set, it is a one-byte class and there is no
        // string; clear, it is the first character of a class name and must stay unread for Str,
        // hence Peek.
        if (b & 0x80) {
            it.classByte = b;
            ++r.pos;
        } else if (!r.Str(it.className)) {
            return false;
        }
        if (!r.Peek(b)) return false;
        // The ordinal is read to keep the position right and then dropped, so the item's text
        // stays empty.
        if (b == 0xFF) {  // an icon's ordinal instead of a text
            WORD ord;
            ++r.pos;
            if (!r.Word(ord)) return false;
        } else if (!r.Str(it.text)) {
            return false;
        }
        BYTE extra;
        // The length byte counts only the data behind it. Checking it against the remaining bytes
        // first keeps the two pointers below inside the buffer.
        if (!r.Byte(extra) || r.n - r.pos < extra) return false;
        it.extra.assign(r.p + r.pos, r.p + r.pos + extra);
        r.pos += extra;
        t.items.push_back(std::move(it));
    }
    *out = std::move(t);
    return true;
}

std::vector<BYTE> EncodeDialogTemplate(const DialogTemplate& t) {
    // The bytes are written by the one encoder that the build-time generators use too.
    dlgtemplate::Dialog d;
    d.style = t.style;
    d.x = t.x, d.y = t.y, d.cx = t.cx, d.cy = t.cy;
    d.menu = t.menu, d.className = t.className, d.caption = t.caption;
    d.pointSize = t.pointSize;
    d.face = t.face;
    for (const DialogItemTemplate& it : t.items) {
        dlgtemplate::Item i;
        i.x = it.x, i.y = it.y, i.cx = it.cx, i.cy = it.cy;
        i.id = it.id;
        i.style = it.style;
        i.classByte = it.classByte;
        i.className = it.className;
        i.text = it.text;
        i.extra.assign(it.extra.begin(), it.extra.end());
        d.items.push_back(std::move(i));
    }
    std::string bytes = dlgtemplate::Encode(d);
    return std::vector<BYTE>(bytes.begin(), bytes.end());
}

// ---- Modal scope and loop ----

ModalScope::ModalScope(HWND ownerRoot) : owner(ownerRoot), prevFocus(FocusWindow()) {}

// The owner is enabled first because the focus step tests EnabledChain, which would reject a
// control inside a disabled owner. Each step has its own try block, so an exception in one neither
// skips the others nor leaves the destructor.
ModalScope::~ModalScope() {
    // Runs on every way out, an unwinding included: the owner is usable again, the dialog
    // is gone and the focus goes back where it was.
    try {
        // Only undone if this scope did the disabling. In nested dialogs an owner that was already
        // disabled stays so until the scope that disabled it ends.
        if (ownerDisabled && FindLive(owner)) EnableWindow(owner, TRUE);
    } catch (...) {}
    try {
        if (FindLive(dlg)) DestroyWindow(dlg);
    } catch (...) {}
    try {
        HWND f = prevFocus;
        // If the earlier focus is gone or disabled, an owner that is itself a dialog gets its last
        // focused control back; otherwise the focus is left alone.
        if (!(f && FindLive(f) && EnabledChain(f))) {
            Window* o = FindLive(owner);
            f = (o && o->dlg && FindLive(o->dlg->lastFocus)) ? o->dlg->lastFocus : 0;
        }
        if (f && EnabledChain(f)) SetFocus(f);
    } catch (...) {}
    if (!AnyVisibleTopLevel()) drivers::ActiveDriver().release();
}

// Modal loops begun so far: a dialog whose own loop saw no other begin has asked nothing yet.
static unsigned g_modalLoops = 0;

// Needs scope.dlg set. Returns the EndDialog result, or -1 when the window is no dialog or was
// destroyed from inside. It does not destroy the window; the caller's scope does that afterwards.
int RunModal(ModalScope& scope) {
    HWND dlg = scope.dlg;
    Window* w = Find(dlg);
    if (!w || !w->dlg) return -1;
    if (scope.owner && IsWindowEnabled(scope.owner)) {
        EnableWindow(scope.owner, FALSE);
        scope.ownerDisabled = true;
    }
    bool box = w->dlg->messageBox;
    if (!box) LogLine("dialog open caption=\"" + Quote(w->text.c_str()) + "\"");
    drivers::ActiveDriver().dialogOpened(dlg);
    w->dlg->inLoop = true;
    // Holds the counter including this loop. It still equals g_modalLoops later only if no other
    // modal loop has begun since.
    const unsigned loopsBefore = ++g_modalLoops;
    bool cancelSent = false;
    for (;;) {
        // Looked up on each turn, since the messages handled in the last one may have destroyed
        // the dialog. The ended flag is tested before fetching, so a dialog ended during
        // WM_INITDIALOG takes no message from the queue.
        w = Find(dlg);
        if (!w || !w->dlg) return -1;  // destroyed from inside
        if (w->dlg->ended) break;
        MSG m;
        Fetched f = Fetch(&m, 0, 0, 0, true, Wait::Modal);
        if (f == Fetched::Idle) {
            // Nobody will answer: Escape for a message box, IDCANCEL for a dialog.
            if (box) {
                EndDialog(dlg, w->dlg->escapeAnswer);
            } else if (!cancelSent) {
                // Only for the program's own dialog before it has asked anything: a dialog
                // that another owns, or one that has shown a box or dialog of its own (the
                // password dialog of an unattended run), is a question whose Cancel the
                // program expects.
                if (!w->owner && g_modalLoops == loopsBefore) drivers::ActiveDriver().noInputForDialog();
                cancelSent = true;
                // First the program gets a chance to close the dialog itself. If the input is idle
                // again and the dialog is still open, the branch below ends it by force, so an
                // unattended run cannot hang here.
                Cancel(dlg);
            } else {
                LogLine("dialog caption=\"" + Quote(w->text.c_str()) +
                        "\" stays open with no input left; closed with result=2");
                EndDialog(dlg, IDCANCEL);
            }
            continue;
        }
        if (f != Fetched::Message) continue;
        if (m.message == WM_QUIT) {
            // Posted again because this loop has taken it from the queue: the loop outside must
            // see it too, with the same exit code. This dialog ends with 0.
            PostQuitMessage((int)m.wParam);
            EndDialog(dlg, 0);
            continue;
        }
        if (DialogKeyboard(dlg, m)) continue;
        TranslateMessage(&m);
        DispatchMessage(&m);
    }
    int result = w->dlg->result;
    drivers::ActiveDriver().dialogEnded(dlg);
    if (!box)
        LogLine("dialog close caption=\"" + Quote(w->text.c_str()) + "\" result=" + std::to_string(result));
    return result;
}

// ---- The dialog manager ----

bool DialogKeyboard(HWND dlg, MSG& m) {
    if (m.hwnd != dlg && !IsDescendant(m.hwnd, dlg)) return false;
    switch (m.message) {
        case WM_KEYDOWN: {
            if (ScrollBoxText(dlg, m.wParam)) return true;
            UINT code = DlgCode(m.hwnd);
            if (code & DLGC_WANTALLKEYS) return false;
            switch (m.wParam) {
                case VK_TAB:
                    if (code & DLGC_WANTTAB) return false;
                    MoveTab(dlg, GetKeyState(VK_SHIFT) < 0);
                    return true;
                case VK_LEFT:
                case VK_UP:
                case VK_RIGHT:
                case VK_DOWN:
                    if (code & DLGC_WANTARROWS) return false;
                    MoveInGroup(dlg, m.wParam == VK_LEFT || m.wParam == VK_UP);
                    return true;
                case VK_RETURN: PressDefault(dlg); return true;
                case VK_ESCAPE: Cancel(dlg); return true;
                default: return false;
            }
        }
        case WM_CHAR:
            if (DlgCode(m.hwnd) & (DLGC_WANTCHARS | DLGC_WANTALLKEYS)) return false;
            return Mnemonic(dlg, (int)m.wParam);
        // With Alt held the control is not asked, so mnemonics work even while an edit field,
        // which wants plain characters, has the focus.
        case WM_SYSCHAR: return Mnemonic(dlg, (int)m.wParam);
        default: return false;
    }
}

void SetDialogFocus(HWND ctl, bool fromKeyboard) {
    SetFocus(ctl);
    // The focus is checked again because a handler may have sent it elsewhere. Controls that
    // support selection then get all their text selected, so typing replaces it; start 0 and end
    // 0xFFFF are packed into lParam in the 16-bit manner.
    if (fromKeyboard && FocusWindow() == ctl && (DlgCode(ctl) & DLGC_HASSETSEL))
        Send(ctl, EM_SETSEL, 0, MAKELONG(0, 0xFFFF));
}

// Prefers the first usable tab stop, then the first usable control of any kind that is not static;
// 0 when there is neither.
HWND FirstTabStop(HWND dlg) {
    Window* d = Find(dlg);
    if (!d) return 0;
    HWND fallback = 0;
    for (HWND c : d->children) {
        Window* k = FindLive(c);
        if (!Takes(k) || (DlgCode(c) & DLGC_STATIC)) continue;
        if (k->style & WS_TABSTOP) return c;
        if (!fallback) fallback = c;
    }
    return fallback;
}

// Leaves marked as the one push button drawn as default and turns the others back to plain ones;
// with marked 0, none keeps the mark. Only buttons whose style differs get a message, which avoids
// needless repainting.
void MarkDefault(HWND dlg, HWND marked) {
    Window* d = Find(dlg);
    if (!d) return;
    std::vector<HWND> kids = d->children;  // BM_SETSTYLE may run code that changes the list
    for (HWND c : kids) {
        Window* k = FindLive(c);
        if (!k || !IsPushButton(c)) continue;
        DWORD want = c == marked ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
        if ((k->style & 0x0F) != want) Send(c, BM_SETSTYLE, want, MAKELONG(TRUE, 0));
    }
}

// Unlike PressDefault there is no fallback to IDOK: 0 when no default id is set or when it does
// not name a push button.
HWND DefaultButton(HWND dlg) {
    LRESULT r = Send(dlg, DM_GETDEFID, 0, 0);
    if (HIWORD(r) != DC_HASDEFID) return 0;
    HWND b = GetDlgItem(dlg, LOWORD(r));
    return IsPushButton(b) ? b : 0;
}

// The mark goes with the focus while that is on a push button and returns to the default button
// when the focus moves to another kind of control. This matches PressDefault, so the marked button
// is the one Enter presses.
void DefaultFollowsFocus(HWND dlg, HWND focus) {
    Window* d = Find(dlg);
    if (!d || !d->dlg || !focus || focus == dlg || !IsDescendant(focus, dlg)) return;
    MarkDefault(dlg, IsPushButton(focus) ? focus : DefaultButton(dlg));
}

bool IsPushButton(HWND h) {
    Window* w = Find(h);
    if (!w || !w->cls || w->cls->builtin != Builtin::Button) return false;
    // The low four bits hold the kind of button, so check boxes, radio buttons and group boxes are
    // ruled out here.
    DWORD kind = w->style & 0x0F;
    return kind == BS_PUSHBUTTON || kind == BS_DEFPUSHBUTTON;
}

LRESULT DialogWndProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    Window* w = Find(h);
    DLGPROC proc = (w && w->dlg) ? w->dlg->proc : nullptr;
    if (proc) {
        BOOL r = proc(h, msg, wp, lp);
        // For these two messages the return value is itself the answer, zero included, so it must
        // not fall through to the default. For others nonzero only means handled: a procedure that
        // returns 5 makes the caller see TRUE.
        if (msg == WM_INITDIALOG || msg == WM_CTLCOLOR) return r;
        if (r) return TRUE;
    }
    return DefDlgProc(h, msg, wp, lp);
}

// Returns the dialog's result, or -1 if it could not be created.
int CreateDialogAndRun(HINSTANCE inst, const DialogTemplate& t, HWND owner, DLGPROC proc) {
    const WindowClass* dcls = t.className.empty() ? FindClass("#32770") : FindClass(t.className.c_str());
    if (!dcls) return -1;
    // All classes are resolved before any window exists, so an unknown one fails with nothing to
    // undo. The list runs parallel to t.items and is indexed with it below.
    std::vector<const WindowClass*> classes;
    for (auto& it : t.items) {
        const char* name = it.classByte ? PredefinedClassName(it.classByte) : it.className.c_str();
        const WindowClass* c = name ? FindClass(name) : nullptr;
        if (!c) return -1;  // a class this machine does not know
        classes.push_back(c);
    }
    HWND ownerRoot = FindLive(owner) ? RootOf(owner) : 0;
    // Made before the dialog window, so that it records the focus as it was before the dialog took
    // it.
    ModalScope scope(ownerRoot);

    auto info = std::make_unique<DialogInfo>();
    info->proc = proc;
    if (t.style & DS_SETFONT) {
        LOGFONT lf{};
        // A negative height asks for the character height without internal leading. At 96 pixels
        // per inch, 8 points give 8 * 96 / 72 = 10.67, so -11.
        lf.lfHeight = (int16_t)-MulDivRound(t.pointSize, gdi::LogPixels(), 72);
        std::strncpy(lf.lfFaceName, t.face.c_str(), LF_FACESIZE - 1);
        info->font = CreateFontIndirect(&lf);
    }
    // Kept apart because info is moved into the window below and must not be read after that.
    HFONT font = info->font;
    Units u = UnitsOf(font);
    // Created hidden whatever the template says; WS_VISIBLE is honoured only after WM_INITDIALOG,
    // so the user does not see the procedure filling the controls.
    DWORD style = (t.style & ~(WS_VISIBLE | WS_CHILD)) | WS_POPUP;
    // A stand-alone Window with just style and class, used to measure the frame before the real
    // one exists. The template's size is that of the client area, so the insets are added to it.
    Window probe;
    probe.style = style;
    probe.cls = dcls;
    RECT in = FrameInsets(&probe);
    int ox = 0, oy = 0;
    // The position counts from the owner's client area, or from the screen with DS_ABSALIGN or
    // without an owner.
    if (ownerRoot && !(t.style & DS_ABSALIGN)) {
        RECT oc = ClientRectScreen(Find(ownerRoot));
        ox = oc.left;
        oy = oc.top;
    }
    int x = ox + MapX(t.x, u), y = oy + MapY(t.y, u);
    RECT rect{(int16_t)x, (int16_t)y, (int16_t)(x + MapX(t.cx, u) + in.left + in.right),
              (int16_t)(y + MapY(t.cy, u) + in.top + in.bottom)};
    HWND dlg =
        CreateWindowInternal(dcls, t.caption.c_str(), style, rect, ownerRoot, 0, inst, std::move(info));
    if (!dlg) {
        if (font) DeleteObject(font);
        return -1;
    }
    // From here on each return destroys the dialog through the scope, including the early ones in
    // the loop below.
    scope.dlg = dlg;
    for (size_t i = 0; i < t.items.size(); ++i) {
        const DialogItemTemplate& it = t.items[i];
        int cx = MapX(it.x, u), cy = MapY(it.y, u);
        RECT r{(int16_t)cx, (int16_t)cy, (int16_t)(cx + MapX(it.cx, u)), (int16_t)(cy + MapY(it.cy, u))};
        // On the grid an edit field holds one line: one row, its top one, leaving the rest of
        // its rectangle as room between it and what stands below.
        if (!u.by && classes[i]->builtin == Builtin::Edit && r.bottom > r.top + 1)
            r.bottom = (int16_t)(r.top + 1);
        DWORD cs = (it.style & ~WS_POPUP) | WS_CHILD;
        HWND c = CreateWindowInternal(classes[i], it.text.c_str(), cs, r, dlg, it.id, inst, nullptr);
        if (!c) return -1;
        if (font) Send(c, WM_SETFONT, font, FALSE);
        // Creating the control and sending WM_SETFONT can run code that destroys the dialog, so it
        // is looked up before its data is used.
        Window* d = Find(dlg);
        if (!d || !d->dlg) return -1;
        // The first default push button in the template wins; later ones do not replace its id.
        if (classes[i]->builtin == Builtin::Button && (cs & 0x0F) == BS_DEFPUSHBUTTON && !d->dlg->defId)
            d->dlg->defId = it.id;
    }
    HWND focus = FirstTabStop(dlg);
    LRESULT r = Send(dlg, WM_INITDIALOG, focus, 0);
    if (!FindLive(dlg)) return -1;
    // Judged after WM_INITDIALOG, so a move made by the procedure counts.
    Find(dlg)->centred = IsCentredOnScreen(Find(dlg));
    // Nonzero asks for the focus to be set here; zero means the procedure has seen to it. The
    // proposed control is tested again because the procedure may have disabled, hidden or
    // destroyed it.
    if (r) {
        Window* f = FindLive(focus);
        if (!f || !IsDescendant(focus, dlg) || !Takes(f)) focus = FirstTabStop(dlg);
        if (focus) SetDialogFocus(focus, true);
    }
    if (t.style & WS_VISIBLE) ShowWindow(dlg, SW_SHOW);
    return RunModal(scope);
}

}  // namespace w16::user

using namespace w16::user;

// The parsed template holds copies of all strings and data, so the block is unlocked before the
// dialog runs and the program may change or free it meanwhile. A block that cannot be locked or
// parsed gives -1.
int DialogBoxIndirect(HINSTANCE inst, HGLOBAL tmpl, HWND owner, DLGPROC proc) {
    const BYTE* p = (const BYTE*)GlobalLock(tmpl);
    if (!p) return -1;
    DialogTemplate t;
    bool ok = ParseDialogTemplate(p, GlobalSize(tmpl), &t);
    GlobalUnlock(tmpl);
    if (!ok) return -1;
    return CreateDialogAndRun(inst, t, owner, proc);
}

// Does not destroy anything, so code in the calling handler can go on using the dialog and its
// controls. If it is called twice before the loop looks, the last result counts.
void EndDialog(HWND dlg, int result) {
    Window* w = Find(dlg);
    if (!w || !w->dlg) return;
    w->dlg->result = result;
    w->dlg->ended = true;
}

LRESULT DefDlgProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    Window* w = Find(h);
    if (!w) return 0;
    DialogInfo* d = w->dlg.get();
    switch (msg) {
        case WM_INITDIALOG: return FALSE;
        case DM_GETDEFID: return (d && d->defId) ? MAKELONG(d->defId, DC_HASDEFID) : 0;
        case DM_SETDEFID: {
            if (!d) return TRUE;
            d->defId = wp;
            // The new default button takes the mark, unless a push button has the focus:
            // that one keeps it while the focus stays there.
            HWND f = FocusWindow();
            if (!(f && IsDescendant(f, h) && IsPushButton(f))) MarkDefault(h, DefaultButton(h));
            return TRUE;
        }
        // Closing is treated as Cancel; the window is not destroyed here, so the procedure may
        // refuse.
        case WM_CLOSE: Cancel(h); return 0;
        case WM_SETFOCUS: {
            // The dialog itself does not keep the focus: it hands it to the control that last had
            // it, if that still lives in this dialog, or else to the first tab stop.
            HWND f = (d && FindLive(d->lastFocus) && IsDescendant(d->lastFocus, h)) ? d->lastFocus
                                                                                    : FirstTabStop(h);
            if (f) SetFocus(f);
            return 0;
        }
        case WM_GETDLGCODE: return 0;
        case WM_ERASEBKGND:
            if (!w16::gdi::PixelDevice()) return DefWindowProc(h, msg, wp, lp);
            {
                // White in the classic look, grey in the 3-D look.
                RECT r;
                GetClientRect(h, &r);
                w16::gdi::FillArea((HDC)wp, r, DialogFace());
                return 1;
            }
        default: return DefWindowProc(h, msg, wp, lp);
    }
}

void SetDlgItemText(HWND dlg, int id, LPCSTR text) {
    if (HWND c = GetDlgItem(dlg, id)) SetWindowText(c, text);
}

// The buffer is emptied first, so a missing control leaves an empty string and not old contents.
int GetDlgItemText(HWND dlg, int id, LPSTR buf, int size) {
    if (!buf || size <= 0) return 0;
    buf[0] = 0;
    HWND c = GetDlgItem(dlg, id);
    return c ? GetWindowText(c, buf, size) : 0;
}

LRESULT SendDlgItemMessage(HWND dlg, int id, UINT msg, WPARAM wp, LPARAM lp) {
    HWND c = GetDlgItem(dlg, id);
    return c ? Send(c, msg, wp, lp) : 0;
}

void CheckDlgButton(HWND dlg, int id, UINT check) { SendDlgItemMessage(dlg, id, BM_SETCHECK, check, 0); }

UINT IsDlgButtonChecked(HWND dlg, int id) { return (UINT)SendDlgItemMessage(dlg, id, BM_GETCHECK, 0, 0); }

DWORD GetDialogBaseUnits() {
    Units u = UnitsOf(0);
    return u.bx ? MAKELONG(u.bx, u.by) : MAKELONG(1, 1);
}

// Uses the dialog's own font and the same rounding as CreateDialogAndRun, but maps each edge by
// itself. On the grid, left 6 and right 36 become 2 and 12, top 12 and bottom 26 become 2 and 4. A
// window that is no dialog is mapped with font 0.
void MapDialogRect(HWND dlg, RECT* r) {
    if (!r) return;
    Window* w = Find(dlg);
    Units u = UnitsOf(w && w->dlg ? w->dlg->font : 0);
    r->left = (int16_t)MapX(r->left, u);
    r->right = (int16_t)MapX(r->right, u);
    r->top = (int16_t)MapY(r->top, u);
    r->bottom = (int16_t)MapY(r->bottom, u);
}
