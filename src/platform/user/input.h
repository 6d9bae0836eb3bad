// USER as a driver meets it: the input a driver reads (keys, characters, the mouse, a new
// size of the screen), what it needs to show the screen, and what the script needs to find
// the controls it acts on. Drivers include this, the device (platform/gdi/grid.h) and their
// own headers; never user_internal.h.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "platform/win16.h"

namespace w16::user {

// ---- Input ----
// Keyboard input is queued without a window; it goes to the focus (else the active window)
// when the program takes it from the queue, as keys do on the real machine.
enum KeyMod { ModNone = 0, ModShift = 1, ModAlt = 2 };
void QueueKey(WORD vk, int ch, int mods);  // key down, its character, key up
void QueueChars(const std::string& text);  // one key per character
void QueueClick(HWND w, int x, int y);     // client coordinates of w
// The mouse at a screen cell: moved there, or its left button pressed or released there.
// It goes to the window the cell lands on, in that window's client or non-client area; a
// press on the caption's system box closes the window.
enum class MouseAt { Move, LeftDown, LeftUp };
void QueueMouseAtCell(MouseAt what, int x, int y);
void SetStickyShift(bool down);
WORD CharToVk(unsigned char c, bool* shift);
DWORD Now();

// ---- The screen ----
// The device has this size now (a terminal resized): the grid takes it unless the size was
// set by the configuration. True when the grid took a new size: the windows have followed
// (FollowScreenSize(true)) and everything is to be painted again.
bool ScreenSizeChanged(int cols, int rows);
// After a change of the screen's size (recentre) or before the first frame: centred
// top-level windows are centred again, and none is left with its title bar off the screen.
void FollowScreenSize(bool recentre);
std::string ScreenTooSmallNotice();  // "" when every visible top-level window fits
bool AnyVisibleTopLevel();
HWND PaintTarget(HWND filter);  // draws desktop and frames; the next window to paint
// The screen cell of the caret when it is to be shown: that of the focused edit field.
bool CaretToShow(int* x, int* y);

// ---- Finding controls (the script) ----
HWND FocusWindow();
HWND ActiveWindow();                                 // the topmost visible, enabled top-level window
HWND ModalDialogForScript();                         // the active window if it is a dialog (not a box)
HWND ActiveMessageBox();                             // the active window if it is a message box
int MessageBoxButtonId(HWND box, const char* name);  // 0 when the box has no such button
bool EnabledChain(HWND w);                           // the window and every ancestor enabled

// ---- Dialogs, as the console's record of them needs them ----
struct DialogFacts {
    bool messageBox = false;
    bool owned = false;                                 // it has an owner window
    std::vector<std::pair<HWND, std::string>> statics;  // static controls' texts, in tab order
};
bool DescribeDialog(HWND w, DialogFacts* out);  // false when w is no dialog or message box

// ---- Top-level windows, as a window system's driver shows them ----
struct TopLevelFacts {
    bool visible = false;
    bool enabled = false;
    RECT window{};        // screen coordinates
    RECT client{};        // screen coordinates
    std::string caption;  // in the Windows character set
    HWND owner = 0;       // the top-level window it belongs to (a modal box's dialog)
};
bool DescribeTopLevel(HWND w, TopLevelFacts* out);  // false when w is no live top-level window
// The window system moved the window: its client area's top-left corner is now at x, y.
void MoveTopLevelClientTo(HWND w, int x, int y);
// The window system's close button: the system menu's Close, as Alt+F4 gives it, when w is
// the active window (a dialog under its modal box takes no input).
void QueueClose(HWND w);
// The window system made w the active window: it comes to the top, if it may take input.
void ActivateTopLevel(HWND w);

}  // namespace w16::user
