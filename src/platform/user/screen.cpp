// The screen's size as the windows meet it: when the terminal takes a new size, top-level
// windows that were centred are centred again, and none is left with its title bar off the
// screen; when the screen is smaller than a window, a one-line notice says what it needs.
#include <algorithm>
#include <cstdlib>

#include "platform/user/user_internal.h"

namespace w16::user {

namespace {

int Width(const Window* w) { return w->rect.right - w->rect.left; }
int Height(const Window* w) { return w->rect.bottom - w->rect.top; }

// Where centring puts a window of this size: (screen - window) / 2, rounding toward zero.
int CentredAt(int screen, int size) { return (screen - size) / 2; }

}  // namespace

// Within a cell of the centre, as a program's own rounding may place it.
bool IsCentredOnScreen(const Window* w) {
    if (!w || (w->style & WS_CHILD)) return false;
    return std::abs(w->rect.left - CentredAt(gdi::ScreenWidth(), Width(w))) <= 1 &&
           std::abs(w->rect.top - CentredAt(gdi::ScreenHeight(), Height(w))) <= 1;
}

void FollowScreenSize(bool recentre) {
    const gdi::Grid& g = gdi::Screen();
    std::vector<HWND> top = TopLevel();  // moving a window may change the list
    for (HWND h : top) {
        Window* w = FindLive(h);
        if (!w || (w->style & WS_CHILD)) continue;
        int x = w->rect.left, y = w->rect.top;
        if (recentre && w->centred) {
            x = CentredAt(g.cols, Width(w));
            y = CentredAt(g.rows, Height(w));
        }
        // The whole window on the screen where it fits, else its top-left corner (the title
        // bar and the system menu box).
        x = std::max(0, std::min(x, g.cols - Width(w)));
        y = std::max(0, std::min(y, g.rows - Height(w)));
        if (x != w->rect.left || y != w->rect.top)
            SetWindowPos(h, 0, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

bool ScreenSizeChanged(int cols, int rows) {
    if (Config().screenExplicit || (cols == gdi::Screen().cols && rows == gdi::Screen().rows)) return false;
    gdi::ResizeScreen(cols, rows);
    FollowScreenSize(true);
    RepaintEverything();
    return true;
}

std::string ScreenTooSmallNotice() {
    const gdi::Grid& g = gdi::Screen();
    int needW = 0, needH = 0;
    for (HWND h : TopLevel()) {
        Window* w = FindLive(h);
        if (!w || !IsWindowVisible(h)) continue;
        needW = std::max(needW, Width(w));
        needH = std::max(needH, Height(w));
    }
    if (needW <= g.cols && needH <= g.rows) return "";
    return "Terminal too small: " + std::to_string(std::max(needW, g.cols)) + "x" +
           std::to_string(std::max(needH, g.rows)) + " needed";
}

}  // namespace w16::user
