// The Windows side of the win32 driver: the native windows, their painting and their input,
// in plain C++ types. The part of the driver that speaks to USER (desktop_win32.cpp) never
// meets the system's own declarations, and this part (native_win32.cpp) never meets ours:
// both name the same things (HWND, RECT, VK_TAB, ...) differently.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace w16::drivers::native {

// A rectangle of the desktop (the pixel device's screen), right and bottom excluded.
struct Box {
    int left = 0, top = 0, right = 0, bottom = 0;
};

// What a native window reports, for the driver to hand to USER. Points are desktop points.
enum class EventKind {
    Key,       // a key went down (or repeats): `key` is its virtual key
    Char,      // a character was typed: `key` is its code point
    LeftDown,  // the left button at x, y
    LeftUp,
    Move,   // the mouse at x, y
    Moved,  // the window was moved: its client area's top-left corner is now at x, y
    Activated,
    Close,  // the close box, or Close in the window's menu
};
struct Event {
    EventKind kind;
    uint16_t win = 0;  // USER's handle of the window
    int x = 0, y = 0;
    unsigned key = 0;
    bool shift = false, alt = false;
};

// The pixel device's framebuffer (0x00RRGGBB, row after row): what every window shows of
// the desktop. Given by the driver.
struct Frame {
    const uint32_t* px = nullptr;
    int width = 0, height = 0;
};
Frame CurrentFrame();

// Declares the process aware of the screen's DPI and registers the window class; false
// (with why) when it cannot.
bool Start(std::string* why);
void Stop();  // every native window destroyed
// Screen pixels per desktop pixel: the whole number nearest DPI/96 from 144 DPI on, else 1.
int Scale();
int DesktopWidth();  // the primary screen in desktop pixels
int DesktopHeight();

// A top-level window of the program as USER has it.
struct WindowState {
    Box client;
    std::string caption;  // UTF-8
    uint16_t owner = 0;
    bool visible = false, enabled = true;
};
// The native window of win brought in line: made when it is first shown, then moved,
// captioned, enabled, shown or hidden as the state says.
void Update(uint16_t win, const WindowState& s);
void Destroy(uint16_t win);
bool Known(uint16_t win);
std::vector<uint16_t> Windows();
// Shows the desktop rectangle r of the frame in every native window it falls in.
void Put(const Box& r);
// Waits up to timeoutMs (0: only looks, -1: without end) for the system's messages and
// handles them; what the windows reported is added to out.
void Wait(int timeoutMs, std::vector<Event>* out);

}  // namespace w16::drivers::native
