// The message queue of the program: posted messages and input in arrival order, WM_QUIT,
// WM_PAINT for windows with an invalid area, WM_TIMER from the clock; the key state, the
// translation of keys into characters, dispatching, timers and the clock itself.
#include <chrono>
#include <cstring>
#include <deque>
#include <thread>

#include "platform/drivers/driver.h"
#include "platform/machine.h"
#include "platform/user/user_internal.h"

namespace w16::user {

namespace {

// Keeps the program's one queue state and hands out messages from it. Posted messages and input go
// to the back of a single deque; Fetch takes the first that fits the caller's filter, and when
// none fits it makes up WM_QUIT, WM_PAINT or WM_TIMER, in that order, before it turns to the
// driver or waits. PeekMessage and GetMessage are thin covers over Fetch. TranslateMessage and
// DispatchMessage then rely on the last key and the timer tokens kept here. Times are 32-bit
// milliseconds read through Now and compared with Before, so that they may wrap.
struct Entry {
    MSG msg{};
    bool input = false;     // comes from the keyboard or the mouse
    bool keyboard = false;  // its window is the focus at the time it is taken
    int ch = 0;             // the character this key produces
    // Becomes the Shift and Alt state that GetKeyState reports once this entry is removed from the
    // queue. A key-up carries 0, so taking it clears both.
    int mods = 0;
};

struct Timer {
    HWND hwnd;
    UINT id;
    UINT ms;
    TIMERPROC proc;
    DWORD due;
    // Stands for proc in the lParam of WM_TIMER. DispatchMessage looks the timer up by it, so a
    // timer killed in the meantime is simply not found.
    LPARAM token;
};

struct QueueState {
    std::deque<Entry> q;
    // A flag and not a queued entry: WM_QUIT therefore comes after the queued messages that fit
    // the filter, and several PostQuitMessage calls give one message with the last code.
    bool quit = false;
    int quitCode = 0;
    std::vector<Timer> timers;
    UINT nextTimerId = 1;
    LPARAM nextToken = 1;
    bool keyShift = false, keyAlt = false;
    // The key-down last removed from the queue. TranslateMessage compares its message with this
    // one to learn whether lastKeyChar belongs to it.
    MSG lastKey{};
    int lastKeyChar = 0;
    // Registered pointers, newest last: they live for the length of a call, so they come
    // and go in nested order and the one looked for is near the end.
    std::vector<std::pair<LPARAM, const void*>> pointers;
    LPARAM nextPointer = 0x40000000;
    DWORD virtualNow = 0;
    // Added to the time elapsed since start, modulo 2^32, so it can also stand for a step back.
    DWORD realOffset = 0;
    DWORD lastRender = 0;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};

QueueState& Q() {
    static QueueState s;
    return s;
}

// The wrapped difference read as signed, right while the two times lie less than 2^31 ms (about 24
// days) apart. Before(0xFFFFFFF0, 0x10) gives -32 and so true, across the wrap; equal times give
// false.
bool Before(DWORD a, DWORD b) { return (int32_t)(a - b) < 0; }

bool InRange(UINT msg, UINT first, UINT last) {
    // Both bounds 0 means no range at all, as in the Windows API; otherwise both ends are
    // included.
    return (first == 0 && last == 0) || (msg >= first && msg <= last);
}

bool ForFilter(HWND target, HWND filter) {
    return filter == 0 || target == filter || IsDescendant(target, filter);
}

bool IsExtendedKey(WORD vk) {
    return vk == VK_HOME || vk == VK_END || vk == VK_LEFT || vk == VK_RIGHT || vk == VK_UP || vk == VK_DOWN ||
           vk == VK_DELETE;
}

// Bit layout of a key message's lParam: repeat count 1 in the low word, scan code from bit 16,
// then the extended, Alt, previous-state and release bits. 'A' has scan code 0x1E, so its press is
// 0x001E0001 and its release 0xC01E0001.
LPARAM KeyParam(WORD vk, bool up, bool alt) {
    DWORD l = 1u | ((DWORD)ScanCode(vk) << 16);
    if (IsExtendedKey(vk)) l |= 1u << 24;
    if (alt) l |= 1u << 29;
    if (up) l |= (1u << 30) | (1u << 31);
    return (LPARAM)l;
}

// Used by TranslateMessage for a key that is not the one last taken. 0 means no character, which
// is also the answer for a digit with Shift and for the punctuation keys.
int VkToChar(WORD vk, bool shift) {
    if (vk >= 'A' && vk <= 'Z') return shift ? vk : vk + 32;
    if (vk >= '0' && vk <= '9' && !shift) return vk;
    switch (vk) {
        case VK_SPACE: return ' ';
        case VK_RETURN: return '\r';
        case VK_TAB: return '\t';
        case VK_BACK: return 8;
        case VK_ESCAPE: return 27;
        default: return 0;
    }
}

void Push(const Entry& e) { Q().q.push_back(e); }

bool TimerDue(HWND filter, UINT first, UINT last, bool remove, MSG* out) {
    if (!InRange(WM_TIMER, first, last) || Q().timers.empty()) return false;
    DWORD now = Now();
    Timer* best = nullptr;
    for (auto& t : Q().timers) {
        // With a filter, timers that have no window are left out.
        if (filter && !(t.hwnd && ForFilter(t.hwnd, filter))) continue;
        if (Before(now, t.due)) continue;
        // The longest overdue timer wins; between equal times the one set first stays, because the
        // test is strict.
        if (!best || Before(t.due, best->due)) best = &t;
    }
    if (!best) return false;
    *out = MSG{best->hwnd, WM_TIMER, (WPARAM)best->id, best->proc ? best->token : 0, now, {0, 0}};
    // Counted from now and not from the missed time, so a late timer does not fire several times
    // to catch up: one of 100 ms due at 500 but taken at 750 is next due at 850. A mere peek
    // leaves it due.
    if (remove) best->due = now + best->ms;
    return true;
}

void AdvanceVirtual(DWORD to) {
    // The virtual clock is only moved forward here; a time already past changes nothing.
    if (Before(Q().virtualNow, to)) Q().virtualNow = to;
}

// Lets the program's time run on to t: the virtual clock jumps, the real one is waited for.
void PassTimeTo(DWORD t) {
    if (Config().virtualClock)
        AdvanceVirtual(t);
    else
        SleepUntil(t);
}

DWORD Earliest(DWORD a, bool haveB, DWORD b) { return (haveB && Before(b, a)) ? b : a; }

// False when the screen changed size and the windows must paint before it can be shown.
bool RenderIfDue(bool force) {
    const drivers::Driver& driver = drivers::ActiveDriver();
    if (!driver.interactive) return true;
    DWORD now = Now();
    // Unforced drawing is held to one every 30 ms or so: after a draw at 1000, calls up to 1030
    // are skipped and 1031 draws again.
    if (!force && !Before(Q().lastRender + 30, now)) return true;
    Q().lastRender = now;
    return driver.show();
}

}  // namespace

// ---- Pointers in lParam ----

LPARAM PointerParam(const void* p) {
    QueueState& s = Q();
    LPARAM t = s.nextPointer;
    // Tokens run from 0x40000000 to 0x7FFFFFF0 and then start over, so they stay positive in 32
    // bits.
    s.nextPointer = (s.nextPointer >= 0x7FFFFFF0) ? 0x40000000 : s.nextPointer + 1;
    s.pointers.emplace_back(t, p);
    return t;
}
namespace {
// Where a token's pointer is registered, looked for from the newest; end() when it is not.
std::vector<std::pair<LPARAM, const void*>>::iterator FindPointer(LPARAM token) {
    auto& v = Q().pointers;
    for (auto it = v.end(); it != v.begin();)
        if ((--it)->first == token) return it;
    return v.end();
}
}  // namespace

void ReleasePointerParam(LPARAM token) {
    // A token no longer registered, for instance after ResetQueue, is passed over without harm.
    auto it = FindPointer(token);
    if (it != Q().pointers.end()) Q().pointers.erase(it);
}
// Null for a token that is not registered. The const that PointerParam took on is dropped here, so
// the receiver has to know whether the memory may be written.
void* ParamPointer(LPARAM token) {
    auto it = FindPointer(token);
    return it == Q().pointers.end() ? nullptr : const_cast<void*>(it->second);
}

// ---- Clock ----

DWORD Now() {
    if (Config().virtualClock) return Q().virtualNow;
    auto d = std::chrono::steady_clock::now() - Q().start;
    return (DWORD)std::chrono::duration_cast<std::chrono::milliseconds>(d).count() + Q().realOffset;
}

void SleepUntil(DWORD t) {
    DWORD now = Now();
    // The test has to come first: for a time already past, the unsigned t - now would wrap to a
    // wait of weeks.
    if (Before(now, t)) std::this_thread::sleep_for(std::chrono::milliseconds(t - now));
}

// ---- Input ----

WORD ScanCode(WORD vk) {
    static const char* const rows[] = {"1234567890", "QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
    static const BYTE firsts[] = {0x02, 0x10, 0x1E, 0x2C};
    // Keys side by side in a row have consecutive scan codes: 'E' is at index 2 of the second row,
    // giving 0x10 + 2 = 0x12. The test of vk is needed because strchr finds the terminator when
    // asked for 0.
    for (int r = 0; r < 4; ++r)
        if (const char* p = std::strchr(rows[r], (char)vk); p && vk) return (WORD)(firsts[r] + (p - rows[r]));
    switch (vk) {
        case VK_ESCAPE: return 0x01;
        case VK_BACK: return 0x0E;
        case VK_TAB: return 0x0F;
        case VK_RETURN: return 0x1C;
        case VK_CONTROL: return 0x1D;
        case VK_SHIFT: return 0x2A;
        case VK_MENU: return 0x38;
        case VK_SPACE: return 0x39;
        case 0x73: return 0x3E;  // F4
        case VK_HOME: return 0x47;
        case VK_UP: return 0x48;
        case VK_LEFT: return 0x4B;
        case VK_RIGHT: return 0x4D;
        case VK_END: return 0x4F;
        case VK_DOWN: return 0x50;
        case VK_DELETE: return 0x53;
        // From here on the punctuation keys, by the same codes as the oem table in CharToVk.
        case 0xBA: return 0x27;
        case 0xBB: return 0x0D;
        case 0xBC: return 0x33;
        case 0xBD: return 0x0C;
        case 0xBE: return 0x34;
        case 0xBF: return 0x35;
        case 0xC0: return 0x29;
        case 0xDB: return 0x1A;
        case 0xDC: return 0x2B;
        case 0xDD: return 0x1B;
        case 0xDE: return 0x28;
        default: return 0;
    }
}

// Finds the key, and whether Shift goes with it, that types c. The shift pointer is written in
// every case and must not be null.
WORD CharToVk(unsigned char c, bool* shift) {
    *shift = false;
    if (c >= 'a' && c <= 'z') return (WORD)(c - 32);
    if (c >= 'A' && c <= 'Z') {
        *shift = true;
        return c;
    }
    if (c >= '0' && c <= '9') return c;
    switch (c) {
        case ' ': return VK_SPACE;
        case '\t': return VK_TAB;
        case '\r': return VK_RETURN;
        case 8: return VK_BACK;
        case 27: return VK_ESCAPE;
        default: break;
    }
    static const char shiftedDigits[] = ")!@#$%^&*(";
    // The index in the string is the digit: '%' is at 5, so it is Shift with '5'. Without the test
    // of c, a zero byte would match the terminator and give '0' + 10.
    if (const char* p = std::strchr(shiftedDigits, (char)c); p && c) {
        *shift = true;
        return (WORD)('0' + (p - shiftedDigits));
    }
    static const struct {
        char plain, shifted;
        BYTE vk;
    } oem[] = {{';', ':', 0xBA},  {'=', '+', 0xBB}, {',', '<', 0xBC}, {'-', '_', 0xBD},
               {'.', '>', 0xBE},  {'/', '?', 0xBF}, {'`', '~', 0xC0}, {'[', '{', 0xDB},
               {'\\', '|', 0xDC}, {']', '}', 0xDD}, {'\'', '"', 0xDE}};
    for (auto& o : oem) {
        if (c == (unsigned char)o.plain) return o.vk;
        if (c == (unsigned char)o.shifted) {
            *shift = true;
            return o.vk;
        }
    }
    return 0;  // a character no key of the keyboard gives alone
}

void QueueKey(WORD vk, int ch, int mods) {
    bool alt = (mods & ModAlt) != 0;
    Entry down;
    // The window is left 0 on purpose: Fetch fills in the focus when it reaches the key, so a
    // focus moved by an earlier message counts.
    down.msg = MSG{0, (UINT)(alt ? WM_SYSKEYDOWN : WM_KEYDOWN), vk, KeyParam(vk, false, alt), Now(), {0, 0}};
    down.input = down.keyboard = true;
    down.ch = ch;
    down.mods = mods;
    Push(down);
    Entry up = down;
    up.msg.message = alt ? WM_SYSKEYUP : WM_KEYUP;
    up.msg.lParam = KeyParam(vk, true, alt);
    // Only the press carries a character and modifiers; with mods 0 the release ends Shift and Alt
    // in GetKeyState.
    up.ch = 0;
    up.mods = 0;
    Push(up);
}

void QueueChars(const std::string& text) {
    for (unsigned char c : text) {
        bool shift;
        WORD vk = CharToVk(c, &shift);
        // A character without a key goes out with key code 0 but keeps its ch, from which
        // TranslateMessage still makes the WM_CHAR. Text is taken byte by byte, each byte one
        // press and release.
        QueueKey(vk, c, shift ? ModShift : ModNone);
    }
}

void QueueMouse(UINT msg, HWND w, WPARAM wp, int x, int y) {
    Entry e;
    // The coordinates go in as the caller gives them: QueueMouseAtCell passes client coordinates
    // for client messages and screen cells for the non-client ones.
    e.msg = MSG{w, msg, wp, MAKELPARAM(x, y), Now(), {(int16_t)x, (int16_t)y}};
    e.input = true;
    Push(e);
}

void QueueClick(HWND w, int x, int y) {
    QueueMouse(WM_LBUTTONDOWN, w, 1 /* left button down */, x, y);
    QueueMouse(WM_LBUTTONUP, w, 0, x, y);
}

void QueueMouseAtCell(MouseAt what, int x, int y) {
    bool nonClient;
    HWND w = WindowAt(x, y, &nonClient);
    if (!w) return;
    Window* win = Find(w);
    if (!win) return;
    if (nonClient) {
        if (what == MouseAt::Move) {
            QueueMouse(WM_NCMOUSEMOVE, w, 0, x, y);
        } else if (what == MouseAt::LeftDown) {
            // The box at the caption's left stands for the system menu; it closes the window.
            bool sysMenu = OnSystemMenuBox(win, x, y);
            // The wParam is a hit-test code: 3 is HTSYSMENU, and 2, HTCAPTION, serves for the rest
            // of the frame. A release on the frame queues nothing.
            QueueMouse(WM_NCLBUTTONDOWN, w, sysMenu ? 3 : 2, x, y);
        }
        return;
    }
    // Client messages count from the client area's corner: with the corner at (10, 5), a click on
    // cell (12, 6) arrives as (2, 1).
    RECT c = ClientRectScreen(win);
    bool press = what == MouseAt::LeftDown;
    if (what == MouseAt::Move)
        QueueMouse(WM_MOUSEMOVE, w, 0, x - c.left, y - c.top);
    else
        QueueMouse(press ? WM_LBUTTONDOWN : WM_LBUTTONUP, w, press ? 1 : 0, x - c.left, y - c.top);
}

void SetStickyShift(bool down) { Config().stickyShift = down; }

// ---- Queue maintenance ----

void RemoveMessagesFor(HWND w) {
    auto& q = Q().q;
    // erase gives the next valid position, which is why the step is taken only when nothing was
    // erased. Keys that Fetch has not yet given a window still have hwnd 0 and stay for whoever
    // has the focus later.
    for (auto it = q.begin(); it != q.end();) it = (it->msg.hwnd == w) ? q.erase(it) : it + 1;
}

void KillTimersOf(HWND w) {
    auto& t = Q().timers;
    for (auto it = t.begin(); it != t.end();) it = (it->hwnd == w) ? t.erase(it) : it + 1;
}

bool AnyTimer() { return !Q().timers.empty(); }

// Looks at all timers, whatever filter Fetch was given. When there is none, *due is left as it
// was.
bool NextTimerDue(DWORD* due) {
    bool any = false;
    for (auto& t : Q().timers)
        if (!any || Before(t.due, *due)) {
            *due = t.due;
            any = true;
        }
    return any;
}

void ResetQueue() {
    // nextToken and nextPointer are not set back, so a token handed out before the reset does not
    // match a timer or pointer registered soon after it.
    QueueState& s = Q();
    s.q.clear();
    s.quit = false;
    s.timers.clear();
    s.nextTimerId = 1;
    s.keyShift = s.keyAlt = false;
    s.lastKey = MSG{};
    s.lastKeyChar = 0;
    s.pointers.clear();
    s.virtualNow = 0;
    s.realOffset = 0;
    s.start = std::chrono::steady_clock::now();
}

void SetVirtualClock(bool on) {
    if (on == Config().virtualClock) return;
    // Read before the switch, since Now follows the setting; both branches then carry this time on
    // so that the clock does not jump.
    DWORD now = Now();
    Config().virtualClock = on;
    if (on) {
        Q().virtualNow = now;
    } else {
        // Cleared first so that Now gives the bare elapsed time. With the virtual clock at 5000
        // and 1200 elapsed, the offset becomes 3800 and Now goes on from 5000; a virtual clock
        // that is behind gives a wrapped offset, which adds up just the same.
        Q().realOffset = 0;
        Q().realOffset = now - Now();
    }
}

void AdvanceTime(DWORD ms) {
    if (Config().virtualClock)
        Q().virtualNow += ms;
    else
        Q().realOffset += ms;
}

// ---- Taking the next message ----

Fetched Fetch(MSG* out, HWND filter, UINT first, UINT last, bool remove, Wait wait) {
    // Each pass tries the sources in order and starts over once input may have come in or time has
    // moved. Empty is returned only for Wait::None, and Idle only when the driver is not
    // interactive.
    QueueState& s = Q();
    for (;;) {
        // Posted messages and input, in arrival order.
        for (auto it = s.q.begin(); it != s.q.end();) {
            Entry& e = *it;
            if (e.input) {
                if (e.keyboard && e.msg.hwnd == 0) {
                    // Written into the entry itself, so a key that is only peeked at, or passed
                    // over by the filter, keeps the window it got here even if the focus moves.
                    e.msg.hwnd = FocusWindow();
                    if (!e.msg.hwnd) e.msg.hwnd = ActiveWindow();
                }
                // Disabled windows take no input.
                if (!FindLive(e.msg.hwnd) || !EnabledChain(e.msg.hwnd)) {
                    // Happens before the filter is looked at and even on a mere peek. A key
                    // pressed while there is neither a focus nor an active window ends here too.
                    it = s.q.erase(it);
                    continue;
                }
            } else if (e.msg.hwnd && !FindLive(e.msg.hwnd)) {
                it = s.q.erase(it);
                continue;
            }
            if (ForFilter(e.msg.hwnd, filter) && InRange(e.msg.message, first, last)) {
                *out = e.msg;
                if (remove) {
                    if (e.keyboard) {
                        // The key state follows the messages taken, not those queued, so
                        // GetKeyState agrees with the key the program is handling.
                        s.keyShift = (e.mods & ModShift) != 0;
                        s.keyAlt = (e.mods & ModAlt) != 0;
                        if (e.msg.message == WM_KEYDOWN || e.msg.message == WM_SYSKEYDOWN) {
                            s.lastKey = e.msg;
                            s.lastKeyChar = e.ch;
                        }
                    }
                    s.q.erase(it);
                }
                return Fetched::Message;
            }
            ++it;
        }
        if (s.quit && InRange(WM_QUIT, first, last)) {
            *out = MSG{0, WM_QUIT, (WPARAM)s.quitCode, 0, Now(), {0, 0}};
            if (remove) s.quit = false;
            return Fetched::Message;
        }
        if (InRange(WM_PAINT, first, last)) {
            // Taking WM_PAINT removes nothing, whatever remove says: it can come again until the
            // window is no longer invalid.
            if (HWND p = PaintTarget(filter)) {
                *out = MSG{p, WM_PAINT, 0, 0, Now(), {0, 0}};
                return Fetched::Message;
            }
        } else {
            PaintTarget(filter);
        }
        if (TimerDue(filter, first, last, remove, out)) return Fetched::Message;

        // Nothing is queued: the screen is current, and input may come in.
        const drivers::Driver& driver = drivers::ActiveDriver();
        if (driver.interactive) {
            // A caller that waits forces the drawing, as nothing else may draw for a while. When
            // the windows must paint first, the loop goes round to hand out their WM_PAINT.
            if (!RenderIfDue(wait != Wait::None)) continue;
            if (driver.poll(0)) continue;
        }
        DWORD until = 0;
        drivers::Step step = driver.scriptStep(&until);
        if (step == drivers::Step::Delivered) continue;
        DWORD due = 0;
        // A timer already due here is one the filter left out: it brings nothing new.
        bool timer = NextTimerDue(&due) && Before(Now(), due);
        if (step == drivers::Step::BlockedTime && Config().virtualClock) {
            // Done even for Wait::None, so a program that polls with PeekMessage still sees time
            // pass. With the script blocked until 500 and a timer due at 300, the clock jumps to
            // 300 and the next pass finds the timer.
            AdvanceVirtual(Earliest(until, timer, due));
            continue;
        }
        if (wait == Wait::None) return Fetched::Empty;

        if (driver.interactive) {
            DWORD now = Now();
            bool deadline = step == drivers::Step::BlockedTime || timer;
            DWORD t = step == drivers::Step::BlockedTime ? Earliest(until, timer, due) : due;
            if (deadline && Config().virtualClock) {
                AdvanceVirtual(t);
                continue;
            }
            // Without a deadline the timeout is -1; a deadline already past gives 0, as t - now
            // would wrap.
            int timeout = deadline ? (Before(now, t) ? (int)(t - now) : 0) : -1;
            driver.poll(timeout);
            continue;
        }
        switch (step) {
            // Running timers do not count here: they repeat, so waiting for the next one would
            // never come to an end.
            case drivers::Step::Empty: return Fetched::Idle;
            case drivers::Step::BlockedTime: PassTimeTo(Earliest(until, timer, due)); continue;
            case drivers::Step::BlockedBox: {
                // An answer waits for a message box: only a timer can still bring one up.
                DWORD since = 0;
                driver.scriptBlockedOnBox(Now(), &since);
                // Timers get a minute from since to bring up the box: with since at 2000, 61999
                // still waits and 62000 gives up.
                if (timer && Before(Now() - since, 60000)) {
                    PassTimeTo(due);
                    continue;
                }
                driver.scriptDropStuck(timer ? "no message box appeared" : "no message box is open");
                return Fetched::Idle;
            }
            default: return Fetched::Idle;
        }
    }
}

}  // namespace w16::user

using namespace w16::user;

// ---- The queue's functions ----

BOOL PostMessage(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    // Window 0 is accepted: the message is queued without a window, and DispatchMessage drops it.
    if (h && !FindLive(h)) return FALSE;
    Entry e;
    e.msg = MSG{h, msg, wp, lp, Now(), {0, 0}};
    Push(e);
    return TRUE;
}

LRESULT SendMessage(HWND h, UINT msg, WPARAM wp, LPARAM lp) { return Send(h, msg, wp, lp); }

BOOL PeekMessage(MSG* msg, HWND h, UINT first, UINT last, UINT flags) {
    MSG local;
    if (!msg) msg = &local;
    // WM_QUIT counts as a message and gives TRUE here, unlike in GetMessage.
    return Fetch(msg, h, first, last, (flags & PM_REMOVE) != 0, Wait::None) == Fetched::Message;
}

BOOL GetMessage(MSG* msg, HWND h, UINT first, UINT last) {
    MSG local;
    if (!msg) msg = &local;
    if (Fetch(msg, h, first, last, true, Wait::GetMessage) == Fetched::Idle) {
        // Nothing will ever arrive: the program is told to end.
        *msg = MSG{0, WM_QUIT, 0, 0, Now(), {0, 0}};
        return FALSE;
    }
    return msg->message != WM_QUIT;
}

BOOL TranslateMessage(const MSG* m) {
    if (!m || (m->message != WM_KEYDOWN && m->message != WM_SYSKEYDOWN)) return FALSE;
    QueueState& s = Q();
    int ch;
    const MSG& k = s.lastKey;
    // For the key last taken, the character queued with it is used, since VkToChar does not know
    // them all.
    if (k.hwnd == m->hwnd && k.message == m->message && k.wParam == m->wParam && k.lParam == m->lParam)
        ch = s.lastKeyChar;
    else
        ch = VkToChar(m->wParam, GetKeyState(VK_SHIFT) < 0);
    if (!ch) return FALSE;
    // The character comes next, before anything queued behind the key.
    Entry e;
    // Not marked as input, so taking it leaves the key state alone and GetKeyState still answers
    // for the key behind the character.
    e.msg = MSG{m->hwnd,          (UINT)(m->message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR),
                (WPARAM)(BYTE)ch, m->lParam,
                m->time,          m->pt};
    s.q.push_front(e);
    return TRUE;
}

LRESULT DispatchMessage(const MSG* m) {
    if (!m) return 0;
    if (m->message == WM_TIMER && m->lParam) {
        for (auto& t : Q().timers) {
            if (t.token == m->lParam) {
                // Copied out, and the function returns right after the call: the procedure may set
                // or kill timers, which changes the vector being walked.
                TIMERPROC proc = t.proc;
                if (proc) proc(m->hwnd, WM_TIMER, (UINT)m->wParam, Now());
                return 0;
            }
        }
        return 0;
    }
    Window* w = FindLive(m->hwnd);
    if (!w) return 0;
    if (m->message == WM_PAINT) {
        // Compared after the call; the window is looked up afresh then, because its procedure may
        // have destroyed it.
        unsigned serial = w->paintSerial;
        LRESULT r = Send(m->hwnd, WM_PAINT, m->wParam, m->lParam);
        // A window that did not validate itself would be asked to paint for ever.
        if ((w = Find(m->hwnd)) && w->invalid && w->paintSerial == serial) w->invalid = w->erase = false;
        return r;
    }
    return Send(m->hwnd, m->message, m->wParam, m->lParam);
}

void PostQuitMessage(int code) {
    Q().quit = true;
    Q().quitCode = code;
}

int16_t GetKeyState(int vk) {
    QueueState& s = Q();
    bool down = false;
    if (vk == VK_SHIFT) down = s.keyShift || Config().stickyShift;
    if (vk == VK_MENU) down = s.keyAlt;
    // The top bit makes the result negative, which callers test with < 0. Keys other than Shift
    // and Alt are reported as up.
    return down ? (int16_t)0x8000 : (int16_t)0;
}

UINT SetTimer(HWND h, UINT id, UINT ms, TIMERPROC proc) {
    QueueState& s = Q();
    if (h && !FindLive(h)) return 0;
    // With 0 the timer would be due again the moment it was taken, and Fetch would never get past
    // it to the driver.
    if (ms == 0) ms = 1;
    if (h) {
        for (auto& t : s.timers)
            if (t.hwnd == h && t.id == id) {
                // Setting a window's timer again restarts it in place, outside the limit. The
                // token stays, so a WM_TIMER already taken runs the new procedure.
                t.ms = ms;
                t.proc = proc;
                t.due = Now() + ms;
                // 0 would mean failure, so a timer with id 0 reports 1, while its stored id, the
                // one KillTimer compares, remains 0.
                return id ? id : 1;
            }
    }
    if ((int)s.timers.size() >= Config().timerLimit) return 0;
    if (!h) {
        // Without a window the caller's id is ignored. The search goes on from the last id given
        // out, skipping 0 and ids in use.
        id = s.nextTimerId;
        for (;;) {
            if (id == 0) id = 1;
            bool used = false;
            for (auto& t : s.timers)
                if (t.hwnd == 0 && t.id == id) used = true;
            if (!used) break;
            ++id;
        }
        s.nextTimerId = (UINT)(id + 1);
    }
    s.timers.push_back(Timer{h, id, ms, proc, Now() + ms, s.nextToken++});
    return (h && id == 0) ? 1 : id;
}

BOOL KillTimer(HWND h, UINT id) {
    auto& t = Q().timers;
    for (auto it = t.begin(); it != t.end(); ++it)
        if (it->hwnd == h && it->id == id) {
            t.erase(it);
            return TRUE;
        }
    return FALSE;
}
