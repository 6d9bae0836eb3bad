// The X11 driver: the pixel device's screen shown in X windows, one per visible top-level
// window. The client library is loaded at run time (libX11.so.6, or what W16_X11_LIBRARY
// names), so the program starts where there is none and another driver takes over.
//
// The screen is a virtual desktop of the X screen's size. USER keeps its windows there in
// screen coordinates; each X window shows its window's client area, at the same place on the
// X screen, and the window manager draws the frame and the caption around it (so the frame
// USER draws around the client area is not shown). When the window manager or the user moves
// an X window, the USER window follows it; when the program moves a window, the X window
// follows. A click at a point of an X window is a click at that point of the desktop; a key
// goes to USER's focus, as keys always do.
//
// Only the rectangles of the screen that changed are put into the windows, and what an
// Expose uncovers. The window's close button is the system menu's Close of that window; a
// window that belongs to another (a message box over its dialog) is a transient window of
// it. Waiting for input is a poll of the X connection with the timeout USER gives, so timers
// and the meter keep running while the window manager drags a window.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <map>
#include <poll.h>
#include <string>

#include "base/codepages.h"
#include "platform/drivers/drivers_internal.h"
#include "platform/gdi/pixels.h"
#include "platform/kernel/kernel_internal.h"
#include "platform/user/input.h"

// Xlib's declarations give the layouts of its structures and its constants; its functions
// are reached only through the pointers below, found in the library loaded at run time.
// Included last: its macros (None, Bool, Status, ...) are not for the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace w16::drivers {

namespace {

using namespace w16::user;

// The library's functions this driver calls.
struct XLib {
    void* handle = nullptr;
    decltype(&::XOpenDisplay) OpenDisplay;
    decltype(&::XCloseDisplay) CloseDisplay;
    decltype(&::XSetErrorHandler) SetErrorHandler;
    decltype(&::XInternAtom) InternAtom;
    decltype(&::XCreateWindow) CreateWindow;
    decltype(&::XDestroyWindow) DestroyWindow;
    decltype(&::XMapWindow) MapWindow;
    decltype(&::XUnmapWindow) UnmapWindow;
    decltype(&::XMoveResizeWindow) MoveResizeWindow;
    decltype(&::XChangeProperty) ChangeProperty;
    decltype(&::XSetWMProtocols) SetWMProtocols;
    decltype(&::XSetWMNormalHints) SetWMNormalHints;
    decltype(&::XSetTransientForHint) SetTransientForHint;
    decltype(&::XSetClassHint) SetClassHint;
    decltype(&::XCreateGC) CreateGC;
    decltype(&::XFreeGC) FreeGC;
    decltype(&::XCreateImage) CreateImage;
    decltype(&::XPutImage) PutImage;
    decltype(&::XFree) Free;
    decltype(&::XPending) Pending;
    decltype(&::XNextEvent) NextEvent;
    decltype(&::XFilterEvent) FilterEvent;
    decltype(&::XLookupString) LookupString;
    decltype(&::XTranslateCoordinates) TranslateCoordinates;
    decltype(&::XFlush) Flush;
    // The input method: optional (without it, keys give Latin-1 through XLookupString).
    decltype(&::XOpenIM) OpenIM;
    decltype(&::XCloseIM) CloseIM;
    decltype(&::XCreateIC) CreateIC;
    decltype(&::XDestroyIC) DestroyIC;
    decltype(&::XSetICFocus) SetICFocus;
    decltype(&::Xutf8LookupString) Utf8LookupString;
};

struct XWin {
    ::Window xw = 0;
    XIC ic = nullptr;
    bool mapped = false;
    RECT at{};  // the client area where the X window is (as last asked for or reported)
    std::string caption;
    HWND owner = 0;
};

struct X11State {
    XLib x;
    bool loaded = false;
    Display* dpy = nullptr;
    int screen = 0;
    ::Window root = 0;
    Visual* visual = nullptr;
    int depth = 0;
    GC gc = nullptr;
    XIM im = nullptr;
    Atom wmProtocols = 0, wmDelete = 0, netWmName = 0, utf8String = 0, windowType = 0, typeDialog = 0,
         typeNormal = 0;
    std::map<HWND, XWin> wins;
    HWND following = 0;  // the USER window being moved to where its X window went
};

X11State& S() {
    static X11State s;
    return s;
}

// X errors (a window gone between a request and its reply, a hint the server refuses) are
// not worth ending the program for; Xlib's default handler would.
int IgnoreError(Display*, XErrorEvent*) { return 0; }

template <typename F>
bool Sym(void* h, const char* name, F* out) {
    *out = reinterpret_cast<F>(dlsym(h, name));
    return *out != nullptr;
}

bool LoadXLib(std::string* why) {
    X11State& s = S();
    if (s.loaded) return true;
    const char* name = std::getenv("W16_X11_LIBRARY");
    if (!name || !*name) name = "libX11.so.6";
    void* h = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        *why = std::string("cannot load ") + name;
        return false;
    }
    XLib& x = s.x;
    bool ok =
        Sym(h, "XOpenDisplay", &x.OpenDisplay) && Sym(h, "XCloseDisplay", &x.CloseDisplay) &&
        Sym(h, "XSetErrorHandler", &x.SetErrorHandler) && Sym(h, "XInternAtom", &x.InternAtom) &&
        Sym(h, "XCreateWindow", &x.CreateWindow) && Sym(h, "XDestroyWindow", &x.DestroyWindow) &&
        Sym(h, "XMapWindow", &x.MapWindow) && Sym(h, "XUnmapWindow", &x.UnmapWindow) &&
        Sym(h, "XMoveResizeWindow", &x.MoveResizeWindow) && Sym(h, "XChangeProperty", &x.ChangeProperty) &&
        Sym(h, "XSetWMProtocols", &x.SetWMProtocols) && Sym(h, "XSetWMNormalHints", &x.SetWMNormalHints) &&
        Sym(h, "XSetTransientForHint", &x.SetTransientForHint) && Sym(h, "XSetClassHint", &x.SetClassHint) &&
        Sym(h, "XCreateGC", &x.CreateGC) && Sym(h, "XFreeGC", &x.FreeGC) &&
        Sym(h, "XCreateImage", &x.CreateImage) && Sym(h, "XPutImage", &x.PutImage) &&
        Sym(h, "XFree", &x.Free) && Sym(h, "XPending", &x.Pending) && Sym(h, "XNextEvent", &x.NextEvent) &&
        Sym(h, "XFilterEvent", &x.FilterEvent) && Sym(h, "XLookupString", &x.LookupString) &&
        Sym(h, "XTranslateCoordinates", &x.TranslateCoordinates) && Sym(h, "XFlush", &x.Flush);
    if (!ok) {
        *why = std::string(name) + " lacks the functions needed";
        dlclose(h);
        return false;
    }
    bool im = Sym(h, "XOpenIM", &x.OpenIM) && Sym(h, "XCloseIM", &x.CloseIM) &&
              Sym(h, "XCreateIC", &x.CreateIC) && Sym(h, "XDestroyIC", &x.DestroyIC) &&
              Sym(h, "XSetICFocus", &x.SetICFocus) && Sym(h, "Xutf8LookupString", &x.Utf8LookupString);
    if (!im) x.OpenIM = nullptr;
    x.handle = h;
    s.loaded = true;
    return true;
}

// The display open, its screen one that shows 0x00RRGGBB pixels as they are.
bool OpenDisplay(std::string* why) {
    X11State& s = S();
    if (s.dpy) return true;
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        *why = "DISPLAY is not set";
        return false;
    }
    if (!LoadXLib(why)) return false;
    XLib& x = s.x;
    Display* d = x.OpenDisplay(nullptr);
    if (!d) {
        *why = std::string("cannot open display ") + display;
        return false;
    }
    int scr = DefaultScreen(d);
    Visual* v = DefaultVisual(d, scr);
    int depth = DefaultDepth(d, scr);
    if (v->c_class != TrueColor || (depth != 24 && depth != 32) || v->red_mask != 0xFF0000 ||
        v->green_mask != 0xFF00 || v->blue_mask != 0xFF) {
        x.CloseDisplay(d);
        *why = std::string("display ") + display + " is not a 24-bit colour display";
        return false;
    }
    x.SetErrorHandler(IgnoreError);
    s.dpy = d;
    s.screen = scr;
    s.root = RootWindow(d, scr);
    s.visual = v;
    s.depth = depth;
    s.gc = x.CreateGC(d, s.root, 0, nullptr);
    s.wmProtocols = x.InternAtom(d, "WM_PROTOCOLS", False);
    s.wmDelete = x.InternAtom(d, "WM_DELETE_WINDOW", False);
    s.netWmName = x.InternAtom(d, "_NET_WM_NAME", False);
    s.utf8String = x.InternAtom(d, "UTF8_STRING", False);
    s.windowType = x.InternAtom(d, "_NET_WM_WINDOW_TYPE", False);
    s.typeDialog = x.InternAtom(d, "_NET_WM_WINDOW_TYPE_DIALOG", False);
    s.typeNormal = x.InternAtom(d, "_NET_WM_WINDOW_TYPE_NORMAL", False);
    s.im = x.OpenIM ? x.OpenIM(d, nullptr, nullptr, nullptr) : nullptr;
    return true;
}

void DestroyXWin(XWin& w) {
    X11State& s = S();
    if (w.ic) s.x.DestroyIC(w.ic);
    if (w.xw) s.x.DestroyWindow(s.dpy, w.xw);
    w = XWin{};
}

void CloseDisplay() {
    X11State& s = S();
    if (!s.dpy) return;
    for (auto& [h, w] : s.wins) DestroyXWin(w);
    s.wins.clear();
    if (s.im) s.x.CloseIM(s.im);
    if (s.gc) s.x.FreeGC(s.dpy, s.gc);
    s.x.CloseDisplay(s.dpy);
    s.dpy = nullptr;
    s.im = nullptr;
    s.gc = nullptr;
    s.following = 0;
}

// ---- Windows ----

int Width(const RECT& r) { return std::max(1, r.right - r.left); }
int Height(const RECT& r) { return std::max(1, r.bottom - r.top); }

bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// The caption as WM_NAME (Latin-1: the Windows characters that set lacks become '?') and as
// _NET_WM_NAME (UTF-8).
void SetCaption(::Window xw, const std::string& ansi) {
    X11State& s = S();
    std::string latin1 = ansi;
    for (char& c : latin1)
        if ((unsigned char)c >= 0x80 && (unsigned char)c < 0xA0) c = '?';
    s.x.ChangeProperty(s.dpy, xw, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                       (const unsigned char*)latin1.data(), (int)latin1.size());
    std::string utf8 = kernel::AnsiToUtf8(ansi);
    s.x.ChangeProperty(s.dpy, xw, s.netWmName, s.utf8String, 8, PropModeReplace,
                       (const unsigned char*)utf8.data(), (int)utf8.size());
}

// The window keeps the size of the dialog, and its client area is where the position says.
void SetSizeHints(::Window xw, const RECT& at) {
    X11State& s = S();
    XSizeHints hints{};
    hints.flags = USPosition | PPosition | PMinSize | PMaxSize | PWinGravity;
    hints.x = at.left;
    hints.y = at.top;
    hints.min_width = hints.max_width = Width(at);
    hints.min_height = hints.max_height = Height(at);
    hints.win_gravity = StaticGravity;
    s.x.SetWMNormalHints(s.dpy, xw, &hints);
}

XWin& CreateXWin(HWND h, const TopLevelFacts& f) {
    X11State& s = S();
    XWin& w = s.wins[h];
    XSetWindowAttributes a{};
    a.background_pixel = 0xC0C0C0;  // the dialog's face, until its pixels come
    a.bit_gravity = NorthWestGravity;
    a.event_mask = ExposureMask | KeyPressMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                   StructureNotifyMask | FocusChangeMask;
    w.at = f.client;
    w.xw = s.x.CreateWindow(s.dpy, s.root, f.client.left, f.client.top, (unsigned)Width(f.client),
                            (unsigned)Height(f.client), 0, s.depth, InputOutput, s.visual,
                            CWBackPixel | CWBitGravity | CWEventMask, &a);
    Atom protocols[] = {s.wmDelete};
    s.x.SetWMProtocols(s.dpy, w.xw, protocols, 1);
    SetSizeHints(w.xw, f.client);
    std::string name = ProgramShortName();
    std::string cls = "W16";
    XClassHint ch{name.data(), cls.data()};
    s.x.SetClassHint(s.dpy, w.xw, &ch);
    w.owner = f.owner;
    auto owner = s.wins.find(f.owner);
    if (owner != s.wins.end()) s.x.SetTransientForHint(s.dpy, w.xw, owner->second.xw);
    Atom type = owner != s.wins.end() ? s.typeDialog : s.typeNormal;
    s.x.ChangeProperty(s.dpy, w.xw, s.windowType, XA_ATOM, 32, PropModeReplace, (const unsigned char*)&type,
                       1);
    w.caption = f.caption;
    SetCaption(w.xw, f.caption);
    if (s.im)
        w.ic = s.x.CreateIC(s.im, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, w.xw,
                            XNFocusWindow, w.xw, nullptr);
    return w;
}

void TopLevelChanged(HWND h) {
    X11State& s = S();
    if (!s.dpy) return;
    TopLevelFacts f;
    if (!DescribeTopLevel(h, &f)) return;
    auto it = s.wins.find(h);
    if (!f.visible) {
        if (it != s.wins.end() && it->second.mapped) {
            s.x.UnmapWindow(s.dpy, it->second.xw);
            it->second.mapped = false;
        }
        return;
    }
    XWin& w = it != s.wins.end() ? it->second : CreateXWin(h, f);
    if (!SameRect(w.at, f.client) && s.following != h) {
        bool sized = Width(w.at) != Width(f.client) || Height(w.at) != Height(f.client);
        if (sized) SetSizeHints(w.xw, f.client);
        s.x.MoveResizeWindow(s.dpy, w.xw, f.client.left, f.client.top, (unsigned)Width(f.client),
                             (unsigned)Height(f.client));
        w.at = f.client;
    }
    if (w.caption != f.caption) {
        w.caption = f.caption;
        SetCaption(w.xw, f.caption);
    }
    if (!w.mapped) {
        s.x.MapWindow(s.dpy, w.xw);
        w.mapped = true;
    }
}

void TopLevelDestroyed(HWND h) {
    X11State& s = S();
    auto it = s.wins.find(h);
    if (it == s.wins.end()) return;
    DestroyXWin(it->second);
    s.wins.erase(it);
    if (s.dpy) s.x.Flush(s.dpy);
}

// ---- Showing the screen ----

// Puts the part of the desktop rectangle r that falls in each window into it.
void PutRect(const RECT& r) {
    X11State& s = S();
    gdi::PixelScreen& px = gdi::Pixels();
    if (px.width <= 0 || px.height <= 0) return;
    XImage* img = nullptr;
    for (auto& [h, w] : s.wins) {
        if (!w.mapped) continue;
        TopLevelFacts f;
        if (!DescribeTopLevel(h, &f)) continue;
        const RECT& c = f.client;
        int left = std::max<int>({r.left, c.left, 0}), top = std::max<int>({r.top, c.top, 0});
        int right = std::min<int>({r.right, c.right, px.width}),
            bottom = std::min<int>({r.bottom, c.bottom, px.height});
        if (left >= right || top >= bottom) continue;
        if (!img) {
            img = s.x.CreateImage(s.dpy, s.visual, (unsigned)s.depth, ZPixmap, 0, (char*)px.px.data(),
                                  (unsigned)px.width, (unsigned)px.height, 32, px.width * 4);
            if (!img) return;
            img->byte_order = LSBFirst;  // the framebuffer's words as this machine keeps them
        }
        s.x.PutImage(s.dpy, w.xw, s.gc, img, left, top, left - c.left, top - c.top, (unsigned)(right - left),
                     (unsigned)(bottom - top));
    }
    if (img) {
        img->data = nullptr;  // the framebuffer is the device's
        s.x.Free(img);
    }
}

bool Show() {
    X11State& s = S();
    if (!s.dpy) return true;
    for (const RECT& r : gdi::TakeDamage()) PutRect(r);
    s.x.Flush(s.dpy);
    return true;
}

void Release() {
    if (S().dpy) S().x.Flush(S().dpy);
}

// ---- Input ----

HWND WindowOf(::Window xw) {
    for (auto& [h, w] : S().wins)
        if (w.xw == xw) return h;
    return 0;
}

// The desktop point of a point in the X window of h.
bool DesktopPoint(HWND h, int x, int y, int* dx, int* dy) {
    TopLevelFacts f;
    if (!DescribeTopLevel(h, &f)) return false;
    *dx = f.client.left + x;
    *dy = f.client.top + y;
    return true;
}

int Mods(unsigned state) { return (state & ShiftMask ? ModShift : 0) | (state & Mod1Mask ? ModAlt : 0); }

// Keys that are no character: the virtual key, and the character the console gives with it.
bool SpecialKey(KeySym ks, WORD* vk, int* ch) {
    struct K {
        KeySym ks;
        WORD vk;
        int ch;
    };
    static const K keys[] = {
        {XK_Tab, VK_TAB, '\t'},
        {XK_ISO_Left_Tab, VK_TAB, '\t'},
        {XK_Return, VK_RETURN, '\r'},
        {XK_KP_Enter, VK_RETURN, '\r'},
        {XK_Escape, VK_ESCAPE, 27},
        {XK_BackSpace, VK_BACK, 8},
        {XK_Delete, VK_DELETE, 0},
        {XK_KP_Delete, VK_DELETE, 0},
        {XK_Home, VK_HOME, 0},
        {XK_KP_Home, VK_HOME, 0},
        {XK_End, VK_END, 0},
        {XK_KP_End, VK_END, 0},
        {XK_Left, VK_LEFT, 0},
        {XK_KP_Left, VK_LEFT, 0},
        {XK_Right, VK_RIGHT, 0},
        {XK_KP_Right, VK_RIGHT, 0},
        {XK_Up, VK_UP, 0},
        {XK_KP_Up, VK_UP, 0},
        {XK_Down, VK_DOWN, 0},
        {XK_KP_Down, VK_DOWN, 0},
        {XK_Prior, VK_PRIOR, 0},
        {XK_KP_Prior, VK_PRIOR, 0},
        {XK_Next, VK_NEXT, 0},
        {XK_KP_Next, VK_NEXT, 0},
        {XK_F4, 0x73, 0},
    };
    for (const K& k : keys)
        if (k.ks == ks) {
            *vk = k.vk;
            *ch = k.ch;
            return true;
        }
    return false;
}

bool OnKeyPress(HWND h, XKeyEvent* ev) {
    X11State& s = S();
    char buf[64];
    KeySym ks = 0;
    int n = 0;
    std::string ansi;
    XWin& w = s.wins[h];
    if (w.ic) {
        Status st = 0;
        n = s.x.Utf8LookupString(w.ic, ev, buf, (int)sizeof buf - 1, &ks, &st);
        if (st == XBufferOverflow) n = 0;
        if (n > 0) {
            // Characters as the Windows character set has them; those it lacks are dropped.
            if (auto cps = codepages::DecodeUtf8(std::string_view(buf, (size_t)n)))
                for (char32_t cp : *cps)
                    if (auto b = codepages::ToCp1252(cp)) ansi.push_back((char)*b);
        }
        if (st != XLookupKeySym && st != XLookupBoth) ks = 0;
    } else {
        n = s.x.LookupString(ev, buf, (int)sizeof buf - 1, &ks, nullptr);
        for (int i = 0; i < n; ++i)  // Latin-1, the same bytes in the Windows set from 0xA0 on
            if ((unsigned char)buf[i] < 0x80 || (unsigned char)buf[i] >= 0xA0) ansi.push_back(buf[i]);
    }
    int mods = Mods(ev->state);
    WORD vk = 0;
    int ch = 0;
    if (ks && SpecialKey(ks, &vk, &ch)) {
        if (ks == XK_ISO_Left_Tab) mods |= ModShift;
        QueueKey(vk, ch, mods);
        return true;
    }
    bool any = false;
    for (unsigned char c : ansi) any = QueueTypedChar(c, mods) || any;
    return any;
}

// Where the X window went: the USER window follows.
void Configured(HWND h, XWin& w) {
    X11State& s = S();
    int x = 0, y = 0;
    ::Window child = 0;
    if (!s.x.TranslateCoordinates(s.dpy, w.xw, s.root, 0, 0, &x, &y, &child)) return;
    w.at = RECT{(int16_t)x, (int16_t)y, (int16_t)(x + Width(w.at)), (int16_t)(y + Height(w.at))};
    s.following = h;
    MoveTopLevelClientTo(h, x, y);
    s.following = 0;
}

bool Handle(XEvent& ev) {
    X11State& s = S();
    if (s.x.FilterEvent(&ev, 0)) return false;  // the input method's own
    HWND h = WindowOf(ev.xany.window);
    if (!h) return false;
    int dx, dy;
    switch (ev.type) {
        case Expose:
            if (!DesktopPoint(h, ev.xexpose.x, ev.xexpose.y, &dx, &dy)) return false;
            gdi::Damage(RECT{(int16_t)dx, (int16_t)dy, (int16_t)(dx + ev.xexpose.width),
                             (int16_t)(dy + ev.xexpose.height)});
            return true;
        case KeyPress: return OnKeyPress(h, &ev.xkey);
        case ButtonPress:
        case ButtonRelease:
            if (ev.xbutton.button != Button1) return false;
            if (!DesktopPoint(h, ev.xbutton.x, ev.xbutton.y, &dx, &dy)) return false;
            QueueMouseAtCell(ev.type == ButtonPress ? MouseAt::LeftDown : MouseAt::LeftUp, dx, dy);
            return true;
        case MotionNotify:
            if (!DesktopPoint(h, ev.xmotion.x, ev.xmotion.y, &dx, &dy)) return false;
            QueueMouseAtCell(MouseAt::Move, dx, dy);
            return true;
        case ConfigureNotify: Configured(h, s.wins[h]); return true;
        case FocusIn:
            if (XWin& w = s.wins[h]; w.ic) s.x.SetICFocus(w.ic);
            ActivateTopLevel(h);
            return true;
        case ClientMessage:
            if (ev.xclient.message_type == s.wmProtocols && (Atom)ev.xclient.data.l[0] == s.wmDelete) {
                QueueClose(h);
                return true;
            }
            return false;
        default: return false;
    }
}

bool Poll(int timeoutMs) {
    X11State& s = S();
    if (!s.dpy) return false;
    s.x.Flush(s.dpy);
    if (timeoutMs != 0 && s.x.Pending(s.dpy) == 0) {
        struct pollfd p {
            ConnectionNumber(s.dpy), POLLIN, 0
        };
        poll(&p, 1, timeoutMs);
    }
    bool any = false;
    while (s.dpy && s.x.Pending(s.dpy) > 0) {
        XEvent ev;
        s.x.NextEvent(s.dpy, &ev);
        // Of a run of moves of the mouse, the last is enough.
        if (ev.type == MotionNotify && s.x.Pending(s.dpy) > 0) continue;
        any = Handle(ev) || any;
    }
    return any;
}

// ---- The choice ----

bool Select() {
    std::string why;
    if (!OpenDisplay(&why)) {
        Notice("the x11 driver cannot run here (" + why + "); the driver in use stays");
        return false;
    }
    X11State& s = S();
    if (gdi::ActiveDevice() != gdi::Device::Pixels)
        gdi::UseDevice(gdi::Device::Pixels, DisplayWidth(s.dpy, s.screen), DisplayHeight(s.dpy, s.screen));
    return true;
}

void Deselect() {
    CloseDisplay();
    gdi::UseDevice(gdi::Device::Grid);
}

void Reset() {
    bool had = S().dpy != nullptr;
    CloseDisplay();
    if (had) gdi::UseDevice(gdi::Device::Grid);
}

void Nothing() {}

}  // namespace

bool X11Available() {
    std::string why;
    return OpenDisplay(&why);
}

const Driver kX11 = {
    .name = "x11",
    .interactive = true,
    .select = Select,
    .deselect = Deselect,
    .reset = Reset,
    .show = Show,
    .release = Release,
    .topLevelChanged = TopLevelChanged,
    .topLevelDestroyed = TopLevelDestroyed,
    .poll = Poll,
    .scriptStep = ScriptStep,
    .scriptBlockedOnBox = ScriptBlockedOnBox,
    .scriptDropStuck = ScriptDropStuck,
    .dialogOpened = NothingFor,
    .dialogEnded = NothingFor,
    .noInputForDialog = Nothing,
    .lendTerminal = nullptr,
    .takeTerminalBack = nullptr,
};

}  // namespace w16::drivers
