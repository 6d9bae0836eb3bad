// Painting: update areas, WM_PAINT for windows that need it, BeginPaint/EndPaint and window
// DCs, and the parts of the screen that the system draws itself (the desktop and the frames
// and captions of top-level windows).
#include <algorithm>
#include <cstring>

#include "platform/kernel/kernel_config.h"
#include "platform/user/user_internal.h"

namespace w16::user {

namespace {

bool desktopDirty = true;
// Counts the calls of PaintMayBeDue; `quietAt` is its value when PaintTarget last found
// nothing to paint for `quietFilter`.
unsigned long paintChanges = 0;
unsigned long quietAt = ~0ul;
HWND quietFilter = 0;
// Every window with an invalid area is named here (a window is added when it becomes
// invalid; PaintTarget drops those that are no longer), so PaintTarget need not search the
// window tree when none of them can be painted.
std::vector<HWND> invalidNamed;

bool Empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

RECT Intersect(const RECT& a, const RECT& b) {
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
           std::min(a.bottom, b.bottom)};
    if (Empty(r)) r = RECT{0, 0, 0, 0};
    return r;
}

RECT Union(const RECT& a, const RECT& b) {
    if (Empty(a)) return b;
    if (Empty(b)) return a;
    return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

RECT Offset(RECT r, int dx, int dy) {
    r.left = (int16_t)(r.left + dx);
    r.right = (int16_t)(r.right + dx);
    r.top = (int16_t)(r.top + dy);
    r.bottom = (int16_t)(r.bottom + dy);
    return r;
}

RECT ScreenRect() { return RECT{0, 0, (int16_t)gdi::ScreenWidth(), (int16_t)gdi::ScreenHeight()}; }

// The visible part of a window's client area (client: in screen coordinates): inside every
// ancestor's client area.
RECT VisibleClient(const Window* w, const RECT& client) {
    RECT r = Intersect(client, ScreenRect());
    for (const Window* p = w; p && (p->style & WS_CHILD);) {
        p = Find(p->parent);
        if (p) r = Intersect(r, ClientRectScreen(p));
    }
    return r;
}

// Areas of top-level windows lying above the one that w belongs to.
std::vector<RECT> Exclusions(HWND w) {
    std::vector<RECT> out;
    HWND root = RootOf(w);
    const auto& top = TopLevel();
    auto it = std::find(top.begin(), top.end(), root);
    if (it == top.end()) return out;
    for (++it; it != top.end(); ++it) {
        Window* o = FindLive(*it);
        if (o && (o->style & WS_VISIBLE)) out.push_back(WindowRectScreen(o));
    }
    return out;
}

HDC ClientDC(Window* w, const RECT* clientClip) {
    RECT c = ClientRectScreen(w);
    RECT clip = VisibleClient(w, c);
    if (clientClip) clip = Intersect(clip, Offset(*clientClip, c.left, c.top));
    return gdi::MakeWindowDC(w->handle, clip, c.left, c.top, Exclusions(w->handle));
}

// The line-drawing glyph of each frame cell; the cell's character stays its ASCII form.
void MarkFrame(HDC dc, int width, int height, int firstRow, int lastRow, bool caption) {
    using gdi::BoxGlyph;
    gdi::MarkBox(dc, 0, 0, BoxGlyph::TopLeft);
    gdi::MarkBox(dc, width - 1, 0, BoxGlyph::TopRight);
    if (!caption)
        for (int x = 1; x < width - 1; ++x) gdi::MarkBox(dc, x, 0, BoxGlyph::Horizontal);
    for (int y = firstRow; y < lastRow; ++y) {
        gdi::MarkBox(dc, 0, y, BoxGlyph::Vertical);
        gdi::MarkBox(dc, width - 1, y, BoxGlyph::Vertical);
    }
    if (height > 1) {
        gdi::MarkBox(dc, 0, height - 1, BoxGlyph::BottomLeft);
        gdi::MarkBox(dc, width - 1, height - 1, BoxGlyph::BottomRight);
        for (int x = 1; x < width - 1; ++x) gdi::MarkBox(dc, x, height - 1, BoxGlyph::Horizontal);
    }
}

// ---- The classic look ----

constexpr int kDialogFrame = 4;  // black, two pixels of the caption's colour, black

bool DialogFramed(const Window* w) {
    bool dialogFrame = w->cls && w->cls->builtin == Builtin::Dialog && (w->style & DS_MODALFRAME);
    return dialogFrame || (w->style & (WS_DLGFRAME | WS_THICKFRAME));
}

// The system-menu box: a grey square with a bar across its middle.
void DrawSystemMenuBox(HDC dc, int x, int y, int size) {
    RECT box{(int16_t)x, (int16_t)y, (int16_t)(x + size), (int16_t)(y + size)};
    gdi::FillArea(dc, box, GetSysColor(COLOR_BTNFACE));
    gdi::FillArea(dc, RECT{(int16_t)(x + size), (int16_t)y, (int16_t)(x + size + 1), (int16_t)(y + size)},
                  GetSysColor(COLOR_WINDOWFRAME));
    int bw = std::max(3, size * 2 / 3), bh = std::max(3, size / 6);
    int bx = x + (size - bw) / 2, by = y + (size - bh) / 2;
    RECT bar{(int16_t)bx, (int16_t)by, (int16_t)(bx + bw), (int16_t)(by + bh)};
    gdi::FillArea(dc,
                  RECT{(int16_t)(bx + 1), (int16_t)(by + 1), (int16_t)(bx + bw + 1), (int16_t)(by + bh + 1)},
                  GetSysColor(COLOR_BTNSHADOW));
    gdi::FillArea(dc, bar, GetSysColor(COLOR_WINDOW));
    gdi::FrameBox(dc, bar, GetSysColor(COLOR_WINDOWFRAME));
}

void DrawPixelFrame(Window* w, HDC dc, int width, int height) {
    RECT in = FrameInsets(w);
    bool active = ActiveWindow() == w->handle;
    COLORREF ink = GetSysColor(COLOR_WINDOWFRAME);
    COLORREF band = GetSysColor(active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION);
    RECT all{0, 0, (int16_t)width, (int16_t)height};
    gdi::FrameBox(dc, all, ink);
    int b = 1;
    if (DialogFramed(w)) {
        for (int i = 1; i < kDialogFrame - 1; ++i)
            gdi::FrameBox(dc, RECT{(int16_t)i, (int16_t)i, (int16_t)(width - i), (int16_t)(height - i)},
                          band);
        gdi::FrameBox(dc,
                      RECT{(int16_t)(kDialogFrame - 1), (int16_t)(kDialogFrame - 1),
                           (int16_t)(width - kDialogFrame + 1), (int16_t)(height - kDialogFrame + 1)},
                      ink);
        b = kDialogFrame;
    }
    if ((w->style & WS_CAPTION) != WS_CAPTION) return;
    int top = b, bottom = in.top - 1;  // the line under the caption is the frame's colour
    RECT bar{(int16_t)b, (int16_t)top, (int16_t)(width - b), (int16_t)bottom};
    gdi::FillArea(dc, bar, GetSysColor(active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION));
    gdi::FillArea(dc, RECT{(int16_t)b, (int16_t)bottom, (int16_t)(width - b), (int16_t)in.top}, ink);
    int from = b, size = bottom - top;
    if (w->style & WS_SYSMENU) {
        DrawSystemMenuBox(dc, b, top, size);
        from = b + size + 1;
    }
    std::string title = w->text;
    for (char& c : title)
        if ((unsigned char)c < 0x20) c = ' ';
    int room = width - b - from - 4;
    while (!title.empty() && gdi::TextWidth(dc, title) > room) title.pop_back();
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_CAPTIONTEXT));
    int tx = from + (width - b - from - gdi::TextWidth(dc, title)) / 2;
    int ty = top + (size - gdi::TextHeight(dc) + 1) / 2;
    TextOut(dc, tx, ty, title.c_str(), (int)title.size());
}

// A child's border: black, or sunken in the 3-D look (two pixels).
void DrawChildBorder(Window* w) {
    RECT in = FrameInsets(w);
    if (in.left == 0) return;
    Window* p = Find(w->parent);
    if (!p) return;
    RECT wr = WindowRectScreen(w);
    RECT clip = Intersect(Intersect(wr, VisibleClient(p, ClientRectScreen(p))), ScreenRect());
    HDC dc = gdi::MakeWindowDC(w->handle, clip, wr.left, wr.top, Exclusions(w->handle));
    RECT all{0, 0, (int16_t)(wr.right - wr.left), (int16_t)(wr.bottom - wr.top)};
    if (in.left >= 2) {
        gdi::Edge(dc, all, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_WINDOW));
        RECT inner{1, 1, (int16_t)(all.right - 1), (int16_t)(all.bottom - 1)};
        gdi::Edge(dc, inner, GetSysColor(COLOR_WINDOWFRAME), GetSysColor(COLOR_BTNFACE));
    } else {
        gdi::FrameBox(dc, all, GetSysColor(COLOR_WINDOWFRAME));
    }
    ReleaseDC(w->handle, dc);
}

void DrawFrame(Window* w) {
    w->frameDirty = false;
    RECT in = FrameInsets(w);
    if (in.left == 0 && in.top == 0 && in.right == 0 && in.bottom == 0) return;
    RECT wr = WindowRectScreen(w);
    int width = wr.right - wr.left, height = wr.bottom - wr.top;
    if (width <= 0 || height <= 0) return;
    HDC dc =
        gdi::MakeWindowDC(w->handle, Intersect(wr, ScreenRect()), wr.left, wr.top, Exclusions(w->handle));
    if (gdi::PixelDevice()) {
        DrawPixelFrame(w, dc, width, height);
        ReleaseDC(w->handle, dc);
        return;
    }
    COLORREF face = GetSysColor(COLOR_BTNFACE), ink = GetSysColor(COLOR_WINDOWFRAME);
    SetBkColor(dc, face);
    SetTextColor(dc, ink);
    std::string horiz((size_t)width, '-');
    horiz.front() = '+';
    horiz.back() = '+';
    TextOut(dc, 0, height - 1, horiz.c_str(), width);
    int firstRow = std::max(1, -wr.top);
    int lastRow = std::min(height - 1, gdi::Screen().rows - wr.top);
    for (int y = firstRow; y < lastRow; ++y) {
        TextOut(dc, 0, y, "|", 1);
        TextOut(dc, width - 1, y, "|", 1);
    }
    bool caption = (w->style & WS_CAPTION) == WS_CAPTION;
    if (caption) {
        bool active = ActiveWindow() == w->handle;
        std::string bar((size_t)width, ' ');
        bar.front() = '+';
        bar.back() = '+';
        int from = 1;
        if ((w->style & WS_SYSMENU) && width >= 6) {
            bar[1] = '[';
            bar[2] = '-';
            bar[3] = ']';
            from = 5;
        }
        int room = width - 1 - from;
        if (room > 0) {
            std::string title = FitText(w->text, room);
            for (char& c : title)
                if ((unsigned char)c < 0x20) c = ' ';
            size_t at = (size_t)(from + (room - (int)title.size()) / 2);
            for (size_t i = 0; i < title.size(); ++i) bar[at + i] = title[i];
        }
        SetBkColor(dc, GetSysColor(active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION));
        SetTextColor(dc, GetSysColor(COLOR_CAPTIONTEXT));
        TextOut(dc, 0, 0, bar.c_str(), width);
        SetBkColor(dc, face);
        SetTextColor(dc, ink);
        TextOut(dc, 0, 0, "+", 1);
        TextOut(dc, width - 1, 0, "+", 1);
    } else {
        TextOut(dc, 0, 0, horiz.c_str(), width);
    }
    MarkFrame(dc, width, height, firstRow, lastRow, caption);
    ReleaseDC(w->handle, dc);
}

void NameInvalid(HWND h) {
    if (!invalidNamed.empty() && invalidNamed.back() == h) return;
    if (invalidNamed.size() >= 256) {
        // Painted without a look for the next window to paint: drop the names of valid ones.
        std::erase_if(invalidNamed, [](HWND x) {
            Window* w = Find(x);
            return !w || !w->invalid;
        });
    }
    invalidNamed.push_back(h);
}

// Whether the search below reaches w: it and every ancestor live and visible, up to a
// top-level window.
bool Reached(const Window* w) {
    for (;;) {
        if (!w || w->destroying || !(w->style & WS_VISIBLE)) return false;
        if (!(w->style & WS_CHILD)) {
            const auto& top = TopLevel();
            return std::find(top.begin(), top.end(), w->handle) != top.end();
        }
        w = Find(w->parent);
    }
}

Window* FindInvalid(Window* w, HWND filter, bool inFilter) {
    if (!w || !(w->style & WS_VISIBLE)) return nullptr;
    bool here = inFilter || w->handle == filter;
    if (w->invalid && here) return w;
    for (HWND c : w->children)
        if (Window* r = FindInvalid(FindLive(c), filter, here)) return r;
    return nullptr;
}

}  // namespace

void InvalidateWindow(Window* w, const RECT* r, bool erase) {
    if (!w) return;
    RECT c;
    GetClientRect(w->handle, &c);
    RECT a = r ? Intersect(*r, c) : c;
    if (Empty(a)) return;
    if (!w->invalid) NameInvalid(w->handle);
    w->update = w->invalid ? Union(w->update, a) : a;
    w->invalid = true;
    PaintMayBeDue();
    w->erase = w->erase || erase;
    ++w->paintSerial;
    // Children overlapping the area are painted again over what the parent paints.
    for (HWND ch : w->children) {
        Window* k = FindLive(ch);
        if (!k || !(k->style & WS_VISIBLE)) continue;
        RECT kr = Intersect(k->rect, a);
        if (Empty(kr)) continue;
        RECT in = FrameInsets(k);
        RECT sub = Offset(kr, -(k->rect.left + in.left), -(k->rect.top + in.top));
        InvalidateWindow(k, &sub, erase);
    }
}

void RepaintEverything() {
    desktopDirty = true;
    for (HWND h : TopLevel()) {
        Window* w = FindLive(h);
        if (!w || !(w->style & WS_VISIBLE)) continue;
        w->frameDirty = true;
        InvalidateWindow(w, nullptr, true);
    }
}

void ResetPainting() {
    desktopDirty = true;
    PaintMayBeDue();
}

// Draws what the system owns (desktop, frames), then names the first window whose client
// area needs WM_PAINT: lower windows before higher ones, parents before their children.
void PaintMayBeDue() { ++paintChanges; }

HWND PaintTarget(HWND filter) {
    // Called for every message looked for: with nothing changed since it last found nothing
    // for this filter, there is still nothing.
    if (!desktopDirty && quietAt == paintChanges && quietFilter == filter) return 0;
    if (desktopDirty && gdi::PixelDevice()) {
        desktopDirty = false;
        HDC dc = gdi::MakeWindowDC(0, ScreenRect(), 0, 0, {});
        gdi::FillArea(dc, ScreenRect(), GetSysColor(COLOR_BACKGROUND));
        DeleteDC(dc);
    }
    if (desktopDirty) {
        desktopDirty = false;
        gdi::Grid& g = gdi::Screen();
        const gdi::Cell blank{' ', false, GetSysColor(COLOR_WINDOWTEXT), GetSysColor(COLOR_BACKGROUND)};
        g.cells.assign(g.cells.size(), blank);  // std::fill built for size is ten times slower
        ++g.serial;
    }
    for (HWND h : TopLevel()) {
        Window* w = FindLive(h);
        if (w && (w->style & WS_VISIBLE) && w->frameDirty) DrawFrame(w);
    }
    // The search finds only an invalid window whose ancestors are all visible. With none of
    // those there is nothing to find; with one alone and no filter, it is the one found.
    size_t kept = 0, visible = 0;
    HWND only = 0;
    for (HWND h : invalidNamed) {
        Window* w = Find(h);
        if (!w || !w->invalid) continue;
        invalidNamed[kept++] = h;
        if (VisibleChain(h)) {
            ++visible;
            only = h;
        }
    }
    invalidNamed.resize(kept);
    if (visible == 1 && filter == 0 && Reached(Find(only))) return only;
    if (visible > 0) {
        for (HWND h : TopLevel()) {
            if (Window* w = FindInvalid(FindLive(h), filter, filter == 0)) return w->handle;
        }
    }
    quietAt = paintChanges;
    quietFilter = filter;
    return 0;
}

RECT PixelFrameInsets(const Window* w) {
    RECT r{0, 0, 0, 0};
    if (w->style & WS_CHILD) {
        if (!(w->style & WS_BORDER)) return r;
        int b = (Look3d() && w->cls && w->cls->builtin == Builtin::Edit) ? 2 : 1;
        return RECT{(int16_t)b, (int16_t)b, (int16_t)b, (int16_t)b};
    }
    int b = DialogFramed(w) ? kDialogFrame : (w->style & WS_BORDER) ? 1 : 0;
    r = RECT{(int16_t)b, (int16_t)b, (int16_t)b, (int16_t)b};
    if ((w->style & WS_CAPTION) == WS_CAPTION) r.top = (int16_t)(std::max(b, 1) + CaptionHeight());
    return r;
}

int CaptionHeight() {
    // The caption's text in the system font, two pixels either side, and the line below.
    HDC dc = CreateDC("DISPLAY", nullptr, nullptr, nullptr);
    int h = gdi::TextHeight(dc);
    DeleteDC(dc);
    return h + 5;
}

bool Look3d() {
    w16::Ctl3dCalls c = w16::GetCtl3dCalls();
    return c.autoSubclassCalls > 0 && c.registerCalls > c.unregisterCalls;
}

COLORREF DialogFace() { return GetSysColor(Look3d() ? COLOR_BTNFACE : COLOR_WINDOW); }

bool OnSystemMenuBox(const Window* w, int x, int y) {
    if (!w || !(w->style & WS_SYSMENU) || (w->style & WS_CAPTION) != WS_CAPTION) return false;
    RECT r = WindowRectScreen(w);
    if (!gdi::PixelDevice()) return y == r.top && x >= r.left + 1 && x <= r.left + 3;
    RECT in = FrameInsets(w);
    int b = in.left, size = in.top - b - 1;
    return x >= r.left + b && x < r.left + b + size && y >= r.top + b && y < r.top + b + size;
}

}  // namespace w16::user

using namespace w16::user;

void InvalidateRect(HWND h, const RECT* r, BOOL erase) {
    if (!h) {
        RepaintEverything();
        return;
    }
    InvalidateWindow(FindLive(h), r, erase != FALSE);
}

void ValidateRect(HWND h, const RECT* r) {
    Window* w = Find(h);
    if (!w || !w->invalid) return;
    if (!r || (r->left <= w->update.left && r->top <= w->update.top && r->right >= w->update.right &&
               r->bottom >= w->update.bottom)) {
        w->invalid = false;
        w->erase = false;
    }
}

void UpdateWindow(HWND h) {
    PaintTarget(h);  // frames first
    Window* w = FindLive(h);
    if (w && w->invalid && VisibleChain(h)) Send(h, WM_PAINT, 0, 0);
}

HDC BeginPaint(HWND h, PAINTSTRUCT* ps) {
    if (!ps) return 0;
    std::memset(ps, 0, sizeof *ps);
    Window* w = FindLive(h);
    if (!w) return 0;
    if (w16::gdi::PixelDevice() && (w->style & WS_CHILD)) DrawChildBorder(w);
    RECT upd = w->invalid ? w->update : RECT{0, 0, 0, 0};
    bool erase = w->invalid && w->erase;
    w->invalid = false;
    w->erase = false;
    HDC dc = ClientDC(w, &upd);
    ps->hdc = dc;
    ps->rcPaint = upd;
    ps->fErase = FALSE;
    if (erase && !Send(h, WM_ERASEBKGND, dc, 0)) ps->fErase = TRUE;
    return dc;
}

void EndPaint(HWND h, const PAINTSTRUCT* ps) {
    if (ps && ps->hdc) ReleaseDC(h, ps->hdc);
}

HDC GetDC(HWND h) {
    if (!h)
        return w16::gdi::MakeWindowDC(
            0, RECT{0, 0, (int16_t)w16::gdi::ScreenWidth(), (int16_t)w16::gdi::ScreenHeight()}, 0, 0, {});
    Window* w = FindLive(h);
    return w ? ClientDC(w, nullptr) : 0;
}

int ReleaseDC(HWND, HDC dc) { return DeleteDC(dc) ? 1 : 0; }
