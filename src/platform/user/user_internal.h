// USER's own internals, shared by its files: the window table, the message queue, the modal
// loops and the small helpers around them. What the drivers may call is in input.h.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/gdi_internal.h"  // USER paints through GDI's device contexts
#include "platform/user/input.h"
#include "platform/win16.h"

namespace w16::user {

// ---- Window classes ----
enum class Builtin { None, Dialog, Button, Edit, Static };

struct WindowClass {
    std::string name;
    WNDCLASS wc{};  // lpszClassName / lpszMenuName are not kept (name above)
    Builtin builtin = Builtin::None;
    ATOM atom = 0;
};

// ---- Dialogs and message boxes ----
struct DialogInfo {
    DLGPROC proc = nullptr;
    int defId = 0;
    int result = 0;
    bool ended = false;
    bool inLoop = false;
    HWND lastFocus = 0;  // the control that had the focus when the dialog lost it
    HFONT font = 0;      // created from the template, deleted with the dialog
    bool messageBox = false;
    UINT boxStyle = 0;
    int escapeAnswer = IDCANCEL;  // what Escape (or Close) means for a message box
    std::vector<int> buttons;     // a message box's buttons, by id
    HWND scrollText = 0;          // a message box's text when it is taller than its room
};

// ---- Windows ----
struct Window {
    HWND handle = 0;
    const WindowClass* cls = nullptr;
    WNDPROC proc = nullptr;
    DWORD style = 0;
    HWND parent = 0;             // child windows
    HWND owner = 0;              // pop-up windows
    std::vector<HWND> children;  // in creation order: also the dialog's tab order
    RECT rect{};                 // window rectangle: parent's client coordinates, screen for top level
    std::string text;
    WORD id = 0;
    HINSTANCE inst = 0;
    std::vector<BYTE> extra;
    HFONT font = 0;
    HCURSOR cursor = 0;
    bool destroying = false;
    bool centred = false;  // top level: placed in the middle of the screen, kept there

    // Painting: the update area is kept as its bounding rectangle (client coordinates).
    bool invalid = false;
    bool erase = false;
    RECT update{};
    bool frameDirty = false;
    unsigned paintSerial = 0;

    // State of the built-in controls.
    int check = 0;         // buttons: 0 unchecked, 1 checked
    bool pressed = false;  // buttons: mouse or Space held down on it
    bool focused = false;
    size_t caret = 0;          // edit: caret index
    size_t anchor = 0;         // edit: the other end of the selection
    size_t scroll = 0;         // edit: first character shown
    unsigned limit = 30000;    // edit: most characters the user may type
    bool scrollMarks = false;  // static: lines scroll (`scroll` is the first line shown);
                               // the last two columns show that there is more above/below

    std::unique_ptr<DialogInfo> dlg;
};

// The window table (window.cpp): the window of handle h is in slot (h - kFirstWindow) / 2,
// so finding one is an index; looked up for nearly every call of USER.
constexpr HWND kFirstWindow = 0x1000;
extern std::vector<std::unique_ptr<Window>> windowSlots;
// Find, always inlined: for the loops that look up many windows a call.
[[gnu::always_inline]] inline Window* FindHere(HWND h) {
    unsigned i = (unsigned)(h - kFirstWindow);  // below the range: a large value
    if (i & 1) return nullptr;
    i >>= 1;
    return i < windowSlots.size() ? windowSlots[i].get() : nullptr;
}
inline Window* Find(HWND h) { return FindHere(h); }  // null for no live window
inline Window* FindLive(HWND h) {                    // also null while it is being destroyed
    Window* w = FindHere(h);
    return (w && !w->destroying) ? w : nullptr;
}
const std::vector<HWND>& TopLevel();  // z-order, bottom first
HWND RootOf(HWND w);                  // the top-level ancestor
bool IsDescendant(HWND w, HWND ancestor);
bool VisibleChain(HWND w);               // the window and every ancestor visible
RECT ClientRectScreen(const Window* w);  // client area in screen coordinates
RECT WindowRectScreen(const Window* w);
RECT FrameInsets(const Window* w);             // left/top/right/bottom widths of the frame
HWND WindowAt(int x, int y, bool* nonClient);  // what a click at a screen cell lands on
// ---- The classic look on the pixel device (paint.cpp) ----
RECT PixelFrameInsets(const Window* w);  // FrameInsets in pixels
int CaptionHeight();                     // the caption bar, its bottom line included
bool Look3d();          // the task registered with the 3-D controls: grey faces, sunken fields
COLORREF DialogFace();  // the background of dialogs and their static controls
bool OnSystemMenuBox(const Window* w, int x, int y);  // a screen point on its system-menu box
HWND CreateWindowInternal(const WindowClass* cls, const char* title, DWORD style, RECT rect,
                          HWND parentOrOwner, WORD id, HINSTANCE inst, std::unique_ptr<DialogInfo> dlg);
void ResetWindows();  // no windows, only the built-in classes
void InitClasses();
void SetCurrentCursor(HCURSOR c);
HCURSOR CurrentCursor();
const WindowClass* FindClass(const char* name);
LRESULT Send(HWND w, UINT msg, WPARAM wp, LPARAM lp);
void RepaintEverything();  // the desktop and every window, frames included
// To be called whenever a window may have become one to paint (shown, created, invalidated,
// its frame to be drawn again): PaintTarget answers "none" without a search until then.
void PaintMayBeDue();
void ResetPainting();
void InvalidateWindow(Window* w, const RECT* r, bool erase);  // children included

// ---- The screen's size (screen.cpp) ----
bool IsCentredOnScreen(const Window* w);  // where centring on the screen puts it

// ---- Pointers in 32-bit message parameters ----
// Window messages carry a 32-bit lParam; text messages pass a pointer there. A pointer is
// registered for the length of a call and travels as a token.
LPARAM PointerParam(const void* p);
void ReleasePointerParam(LPARAM token);
void* ParamPointer(LPARAM token);
struct PointerScope {
    LPARAM token;
    explicit PointerScope(const void* p) : token(PointerParam(p)) {}
    ~PointerScope() { ReleasePointerParam(token); }
    PointerScope(const PointerScope&) = delete;
    PointerScope& operator=(const PointerScope&) = delete;
};

// ---- Input (what the drivers queue is in input.h) ----
void QueueMouse(UINT msg, HWND w, WPARAM wp, int x, int y);
WORD ScanCode(WORD vk);

// ---- The queue ----
enum class Wait { None, Modal, GetMessage };
enum class Fetched { Message, Empty, Idle };  // Idle: nothing will ever come (headless)
Fetched Fetch(MSG* out, HWND filter, UINT first, UINT last, bool remove, Wait wait);
void RemoveMessagesFor(HWND w);
void KillTimersOf(HWND w);
bool AnyTimer();
bool NextTimerDue(DWORD* due);
void ResetQueue();
void SetVirtualClock(bool on);
void AdvanceTime(DWORD ms);

// ---- Dialog manager and modal loops ----
bool DialogKeyboard(HWND dlg, MSG& m);             // true when the dialog manager took the message
void SetDialogFocus(HWND ctl, bool fromKeyboard);  // focus, selecting an edit's text
HWND FirstTabStop(HWND dlg);
void PressButton(HWND ctl);  // as a click on it
bool IsPushButton(HWND w);
// The default-button mark (BS_DEFPUSHBUTTON) goes to the push button that has the focus, and
// back to the dialog's default button (DM_GETDEFID) when the focus is on any other control.
void DefaultFollowsFocus(HWND dlg, HWND focus);
void MarkDefault(HWND dlg, HWND marked);  // that push button marked, every other one not
LRESULT DialogWndProc(HWND w, UINT msg, WPARAM wp, LPARAM lp);

// ---- Controls ----
LRESULT ButtonWndProc(HWND w, UINT msg, WPARAM wp, LPARAM lp);
LRESULT EditWndProc(HWND w, UINT msg, WPARAM wp, LPARAM lp);
LRESULT StaticWndProc(HWND w, UINT msg, WPARAM wp, LPARAM lp);
// Text of a control with & prefixes: the characters shown and the index of the underlined one.
std::string StripPrefix(const std::string& text, int* underline);
// Lines of a text: broken at line feeds and, with wrap, at blanks to fit width (a word wider
// than the line is cut). Each line as its place in the text.
struct LineSpan {
    size_t start, len;
};
std::vector<LineSpan> WrapSpans(const std::string& text, int width, bool wrap);
std::vector<std::string> WrapLines(const std::string& text, int width, bool wrap);
// On the pixel device: lines that fit a width in pixels in the DC's font.
std::vector<LineSpan> WrapPixels(HDC dc, const std::string& text, int width, bool wrap = true);
constexpr DWORD kStaticIcon = 0x03;  // a message box's icon (SS_ICON), drawn from its style
// A text cut for lack of room ends in an ellipsis: 0x85 in the Windows character set.
constexpr char kEllipsis = '\x85';
std::string FitText(const std::string& text, int width);  // whole, or cut to width with "…"
int MnemonicOf(const std::string& text);                  // the character after a single &, or 0

// ---- Caret (the driver shows it: CaretToShow) ----
struct Caret {
    bool shown = false;
    int x = 0, y = 0;  // screen cell
    HWND owner = 0;
};
Caret& CurrentCaret();

// ---- Configuration and the clock (Now() is in input.h) ----
struct Settings {
    int timerLimit = 16;
    bool virtualClock = false;
    bool stickyShift = false;
    bool screenExplicit = false;  // set by W16_SCREEN or SetScreenSize: the console keeps it
};
Settings& Config();
void SleepUntil(DWORD t);
bool Headless();  // the headless driver is in use (it writes the log lines)

// ---- Logging ----
std::string Quote(const char* s);
void LogLine(const std::string& line);  // headless only

}  // namespace w16::user
