// The native windows of the win32 driver (see native_win32.h). Each top-level window of the
// program is a native top-level window whose client area shows that window's client area of
// the desktop, at the same place on the screen (times the scale); the system draws the
// frame, the caption and the close box around it. Owned windows (a message box over its
// dialog) are owned native windows, so that they stay above their owner and out of the
// taskbar; a window the program disables is disabled here too, which is what makes a modal
// dialog modal to the window system.
//
// A drag of the caption is done here rather than in the system's own move loop, which would
// not return to the program until the button is released: timers and the meter keep running
// while a window is dragged. Keys are taken before the system's menu keys would see them
// (Alt, F10, Alt+letter), as the program's dialogs use Alt+letter and Alt+F4 themselves.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "base/utf16.h"
#include "platform/drivers/native_win32.h"

namespace w16::drivers::native {

namespace {

const wchar_t kClassName[] = L"W16Window";
const uint32_t kFace = 0xC0C0C0;  // shown where the window reaches past the framebuffer

struct NativeWindow {
    HWND hwnd = nullptr;
    Box at;  // the client area on the desktop, as last asked for or reported
    std::string caption;
    bool visible = false, enabled = true;
};

struct NativeState {
    bool registered = false;
    bool dpiDeclared = false;
    int scale = 1;
    std::map<uint16_t, NativeWindow> wins;
    std::vector<Event> events;
    std::vector<uint32_t> scratch;
    // The caption drag under way: the window, the cursor where it was grabbed and the
    // window's top-left corner then.
    HWND dragging = nullptr;
    POINT grab{}, origin{};
    char16_t highSurrogate = 0;
};

NativeState& N() {
    static NativeState n;
    return n;
}

int FloorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
int CeilDiv(int a, int b) { return -FloorDiv(-a, b); }

bool SameBox(const Box& a, const Box& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

uint16_t IdOf(HWND h) { return (uint16_t)GetWindowLongPtrW(h, GWLP_USERDATA); }

NativeWindow* Find(HWND h) {
    auto it = N().wins.find(IdOf(h));
    return it != N().wins.end() && it->second.hwnd == h ? &it->second : nullptr;
}

void Report(HWND h, EventKind kind, int x = 0, int y = 0) {
    Event e{kind};
    e.win = IdOf(h);
    e.x = x;
    e.y = y;
    N().events.push_back(e);
}

// The desktop point of a point of the window's client area (in screen pixels).
void ReportMouse(HWND h, EventKind kind, LPARAM lp) {
    NativeWindow* w = Find(h);
    if (!w) return;
    int s = N().scale;
    int x = (short)LOWORD(lp), y = (short)HIWORD(lp);
    Report(h, kind, w->at.left + FloorDiv(x, s), w->at.top + FloorDiv(y, s));
}

// The part b of the window's client area (desktop pixels, inside w.at) drawn from the
// frame, each pixel a square of scale x scale screen pixels.
void Blit(HDC dc, const NativeWindow& w, Box b) {
    b.left = std::max(b.left, w.at.left);
    b.top = std::max(b.top, w.at.top);
    b.right = std::min(b.right, w.at.right);
    b.bottom = std::min(b.bottom, w.at.bottom);
    if (b.left >= b.right || b.top >= b.bottom) return;
    const int s = N().scale;
    const int bw = (b.right - b.left) * s, bh = (b.bottom - b.top) * s;
    std::vector<uint32_t>& out = N().scratch;
    out.resize((size_t)bw * bh);
    Frame f = CurrentFrame();
    for (int y = b.top; y < b.bottom; ++y) {
        uint32_t* row = &out[(size_t)(y - b.top) * s * bw];
        const bool inY = f.px && y >= 0 && y < f.height;
        for (int x = b.left; x < b.right; ++x) {
            uint32_t v = inY && x >= 0 && x < f.width ? f.px[(size_t)y * f.width + x] : kFace;
            std::fill_n(row + (size_t)(x - b.left) * s, s, v);
        }
        for (int k = 1; k < s; ++k) std::memcpy(row + (size_t)k * bw, row, (size_t)bw * 4);
    }
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = bw;
    bi.bmiHeader.biHeight = -bh;  // top-down, as the framebuffer is
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    SetDIBitsToDevice(dc, (b.left - w.at.left) * s, (b.top - w.at.top) * s, (DWORD)bw, (DWORD)bh, 0, 0, 0,
                      (UINT)bh, out.data(), &bi, DIB_RGB_COLORS);
}

void Paint(HWND h) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    if (NativeWindow* w = Find(h)) {
        int s = N().scale;
        Blit(dc, *w,
             Box{w->at.left + FloorDiv(ps.rcPaint.left, s), w->at.top + FloorDiv(ps.rcPaint.top, s),
                 w->at.left + CeilDiv(ps.rcPaint.right, s), w->at.top + CeilDiv(ps.rcPaint.bottom, s)});
    }
    EndPaint(h, &ps);
}

// The system or the user moved the window: the program's window follows.
void Moved(HWND h) {
    NativeWindow* w = Find(h);
    if (!w || IsIconic(h)) return;
    POINT p{0, 0};
    ClientToScreen(h, &p);
    int s = N().scale;
    int x = FloorDiv(p.x, s), y = FloorDiv(p.y, s);
    if (x == w->at.left && y == w->at.top) return;
    w->at = Box{x, y, x + (w->at.right - w->at.left), y + (w->at.bottom - w->at.top)};
    Report(h, EventKind::Moved, x, y);
}

void OnChar(HWND h, WPARAM wp, bool alt) {
    char16_t u = (char16_t)wp;
    char32_t cp = u;
    if (u >= 0xD800 && u < 0xDC00) {
        N().highSurrogate = u;
        return;
    }
    if (u >= 0xDC00 && u < 0xE000) {
        if (!N().highSurrogate) return;
        cp = 0x10000 + ((char32_t)(N().highSurrogate - 0xD800) << 10) + (u - 0xDC00);
    }
    N().highSurrogate = 0;
    Event e{EventKind::Char};
    e.win = IdOf(h);
    e.key = (unsigned)cp;
    e.shift = GetKeyState(VK_SHIFT) < 0;
    e.alt = alt;
    N().events.push_back(e);
}

LRESULT CALLBACK WindowProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    NativeState& n = N();
    switch (msg) {
        case WM_NCCREATE: {
            auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
            SetWindowLongPtrW(h, GWLP_USERDATA, (LONG_PTR)(uintptr_t)cs->lpCreateParams);
            break;
        }
        case WM_PAINT: Paint(h); return 0;
        case WM_ERASEBKGND: return 1;  // every pixel is painted from the frame
        case WM_MOVE: Moved(h); return 0;
        case WM_ACTIVATE:
            if (LOWORD(wp) != WA_INACTIVE) Report(h, EventKind::Activated);
            break;
        case WM_CLOSE: Report(h, EventKind::Close); return 0;
        case WM_SYSCOMMAND:
            if ((wp & 0xFFF0) == SC_KEYMENU) return 0;  // no menu from the keyboard: keys are the program's
            break;

        case WM_NCLBUTTONDOWN:
            if (wp != HTCAPTION) break;
            if (RECT r; GetWindowRect(h, &r)) {
                GetCursorPos(&n.grab);
                n.origin = POINT{r.left, r.top};
                n.dragging = h;
                SetCapture(h);
            }
            return 0;
        case WM_CAPTURECHANGED:
            if (n.dragging == h) n.dragging = nullptr;
            return 0;
        case WM_MOUSEMOVE:
            if (n.dragging == h) {
                POINT p;
                GetCursorPos(&p);
                SetWindowPos(h, nullptr, n.origin.x + p.x - n.grab.x, n.origin.y + p.y - n.grab.y, 0, 0,
                             SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
                return 0;
            }
            ReportMouse(h, EventKind::Move, lp);
            return 0;
        case WM_LBUTTONDOWN:
            // Held, the button keeps the mouse's input for this window, wherever it goes.
            SetCapture(h);
            ReportMouse(h, EventKind::LeftDown, lp);
            return 0;
        case WM_LBUTTONUP:
            if (n.dragging == h) {
                ReleaseCapture();
                return 0;
            }
            if (GetCapture() == h) ReleaseCapture();
            ReportMouse(h, EventKind::LeftUp, lp);
            return 0;

        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
            if (wp != VK_SHIFT && wp != VK_CONTROL && wp != VK_MENU) {
                Event e{EventKind::Key};
                e.win = IdOf(h);
                e.key = (unsigned)wp;
                e.shift = GetKeyState(VK_SHIFT) < 0;
                e.alt = (lp & (1 << 29)) != 0;  // Alt held
                n.events.push_back(e);
            }
            return 0;
        case WM_SYSKEYUP: return 0;  // Alt or F10 let go would open the window's menu
        case WM_CHAR:
        case WM_SYSCHAR: OnChar(h, wp, msg == WM_SYSCHAR); return 0;

        case WM_NCDESTROY:
            if (n.dragging == h) n.dragging = nullptr;
            if (NativeWindow* w = Find(h)) w->hwnd = nullptr;  // with its owner: made anew when shown
            break;
        default: break;
    }
    return DefWindowProcW(h, msg, wp, lp);
}

// The process sees the screen in real pixels: the system neither scales the windows (which
// would blur them) nor lies about the size of the screen.
void DeclareDpiAware() {
    if (N().dpiDeclared) return;
    N().dpiDeclared = true;
    using SetContext = BOOL(WINAPI*)(HANDLE);
    const HANDLE kSystemAware = (HANDLE)(intptr_t)-2;
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    FARPROC p = user32 ? GetProcAddress(user32, "SetProcessDpiAwarenessContext") : nullptr;
    auto set = reinterpret_cast<SetContext>(reinterpret_cast<void (*)()>(p));
    if (!set || !set(kSystemAware)) SetProcessDPIAware();
}

DWORD StyleFor(bool owned) { return (owned ? WS_POPUP : WS_OVERLAPPED) | WS_CAPTION | WS_SYSMENU; }
DWORD ExStyleFor(bool owned) { return owned ? WS_EX_DLGMODALFRAME : 0; }

// The native window's outer rectangle for a client area at the box (desktop pixels).
RECT OuterRect(HWND h, const Box& b) {
    int s = N().scale;
    RECT r{b.left * s, b.top * s, b.right * s, b.bottom * s};
    AdjustWindowRectEx(&r, (DWORD)GetWindowLongPtrW(h, GWL_STYLE), FALSE,
                       (DWORD)GetWindowLongPtrW(h, GWL_EXSTYLE));
    return r;
}

void Place(NativeWindow& w) {
    RECT r = OuterRect(w.hwnd, w.at);
    SetWindowPos(w.hwnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

bool Create(uint16_t id, NativeWindow& w, const WindowState& s) {
    HWND owner = nullptr;
    if (auto o = N().wins.find(s.owner); s.owner && o != N().wins.end()) owner = o->second.hwnd;
    w.at = s.client;
    w.caption = s.caption;
    w.enabled = true;
    w.visible = false;
    w.hwnd = CreateWindowExW(ExStyleFor(owner != nullptr), kClassName, utf16::WideFromUtf8(s.caption).c_str(),
                             StyleFor(owner != nullptr), 0, 0, 1, 1, owner, nullptr,
                             GetModuleHandleW(nullptr), (LPVOID)(uintptr_t)id);
    if (!w.hwnd) return false;
    Place(w);
    return true;
}

}  // namespace

bool Start(std::string* why) {
    NativeState& n = N();
    DeclareDpiAware();
    HDC dc = GetDC(nullptr);
    int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSX) : 96;
    if (dc) ReleaseDC(nullptr, dc);
    n.scale = dpi >= 144 ? (dpi + 48) / 96 : 1;
    if (n.registered) return true;
    HINSTANCE inst = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = inst;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hIcon = LoadIconW(inst, MAKEINTRESOURCEW(1));
    if (!wc.hIcon) wc.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    wc.lpszClassName = kClassName;
    if (!RegisterClassExW(&wc)) {
        *why = "the window class cannot be registered (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    n.registered = true;
    return true;
}

void Stop() {
    NativeState& n = N();
    std::vector<HWND> hwnds;  // the table emptied first: what the windows report as they go is not looked up
    for (auto& [id, w] : n.wins)
        if (w.hwnd) hwnds.push_back(w.hwnd);
    n.wins.clear();
    for (HWND h : hwnds) DestroyWindow(h);  // an owned window may have gone with its owner already
    n.events.clear();
    n.dragging = nullptr;
    n.highSurrogate = 0;
}

int Scale() { return N().scale; }
int DesktopWidth() { return std::max(1, GetSystemMetrics(SM_CXSCREEN) / N().scale); }
int DesktopHeight() { return std::max(1, GetSystemMetrics(SM_CYSCREEN) / N().scale); }

void Update(uint16_t id, const WindowState& s) {
    NativeState& n = N();
    auto it = n.wins.find(id);
    if (it == n.wins.end() || !it->second.hwnd) {
        if (!s.visible) return;
        NativeWindow& w = n.wins[id];
        if (!Create(id, w, s)) {
            n.wins.erase(id);
            return;
        }
        it = n.wins.find(id);
    }
    NativeWindow& w = it->second;
    if (w.enabled != s.enabled) {
        w.enabled = s.enabled;
        EnableWindow(w.hwnd, s.enabled ? TRUE : FALSE);
    }
    if (!s.visible) {
        if (w.visible) ShowWindow(w.hwnd, SW_HIDE);
        w.visible = false;
        return;
    }
    if (!SameBox(w.at, s.client)) {
        w.at = s.client;  // first, so that the move it makes is not reported back
        Place(w);
        InvalidateRect(w.hwnd, nullptr, FALSE);
    }
    if (w.caption != s.caption) {
        w.caption = s.caption;
        SetWindowTextW(w.hwnd, utf16::WideFromUtf8(s.caption).c_str());
    }
    if (!w.visible) {
        w.visible = true;
        ShowWindow(w.hwnd, SW_SHOW);
    }
}

void Destroy(uint16_t id) {
    NativeState& n = N();
    auto it = n.wins.find(id);
    if (it == n.wins.end()) return;
    HWND h = it->second.hwnd;
    n.wins.erase(it);
    if (h) DestroyWindow(h);
}

bool Known(uint16_t id) { return N().wins.count(id) != 0; }

std::vector<uint16_t> Windows() {
    std::vector<uint16_t> ids;
    for (auto& [id, w] : N().wins) ids.push_back(id);
    return ids;
}

void Put(const Box& r) {
    for (auto& [id, w] : N().wins) {
        if (!w.hwnd || !w.visible) continue;
        if (r.right <= w.at.left || r.left >= w.at.right || r.bottom <= w.at.top || r.top >= w.at.bottom)
            continue;
        if (HDC dc = GetDC(w.hwnd)) {
            Blit(dc, w, r);
            ReleaseDC(w.hwnd, dc);
        }
    }
}

void Wait(int timeoutMs, std::vector<Event>* out) {
    NativeState& n = N();
    MSG m;
    if (timeoutMs != 0 && n.events.empty() && !PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE))
        MsgWaitForMultipleObjectsEx(0, nullptr, timeoutMs < 0 ? INFINITE : (DWORD)timeoutMs, QS_ALLINPUT,
                                    MWMO_INPUTAVAILABLE);
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (m.message == WM_QUIT) continue;  // nothing of ours posts one
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    out->insert(out->end(), n.events.begin(), n.events.end());
    n.events.clear();
}

}  // namespace w16::drivers::native
