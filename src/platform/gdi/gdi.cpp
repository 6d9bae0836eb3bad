// GDI over the character grid: the screen device (one cell per device unit, a character and
// a colour pair per cell), device contexts with origin and clipping, fonts (every font is one
// cell high; the description asked for is kept), brushes, the system colours and text output.
#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "platform/gdi/gdi_internal.h"
#include "platform/machine.h"

namespace w16::gdi {

namespace {

constexpr WORD kFirstObject = 0x8000, kLastObject = 0xBFFE;
constexpr WORD kFirstDC = 0xC000, kLastDC = 0xFFFE;
constexpr int kBitsPixel = 12, kPlanes = 14, kNumColors = 24;
constexpr UINT kTaBottom = 8;
constexpr COLORREF kInvalidColor = 0x80000000;

struct Object {
    enum Kind { Font, Brush } kind;
    LOGFONT font{};
    COLORREF color = 0;
    bool stock = false;
};

struct DC {
    HWND hwnd = 0;
    bool display = false;  // made by CreateDC
    int ox = 0, oy = 0;    // screen cell of logical (0,0)
    RECT clip{};
    std::vector<RECT> exclusions;
    HFONT font = 0;
    HBRUSH brush = 0;
    COLORREF text = RGB(0, 0, 0);
    COLORREF bk = RGB(255, 255, 255);
    int bkMode = OPAQUE;
    UINT align = TA_LEFT | TA_TOP;
};

struct GdiState {
    Grid grid;
    std::unordered_map<WORD, Object> objects;
    std::unordered_map<WORD, DC> dcs;
    WORD nextObject = kFirstObject, nextDC = kFirstDC;
    HFONT systemFont = 0;
    HBRUSH whiteBrush = 0;
    int logPixels = 96;
};

GdiState& G() {
    static GdiState g;
    return g;
}

const COLORREF kSysColors[] = {
    RGB(192, 192, 192),  // scroll bar
    RGB(0, 128, 128),    // desktop
    RGB(0, 0, 128),      // active caption
    RGB(128, 128, 128),  // inactive caption
    RGB(192, 192, 192),  // menu
    RGB(255, 255, 255),  // window
    RGB(0, 0, 0),        // window frame
    RGB(0, 0, 0),        // menu text
    RGB(0, 0, 0),        // window text
    RGB(255, 255, 255),  // caption text
    RGB(192, 192, 192),  // active border
    RGB(192, 192, 192),  // inactive border
    RGB(128, 128, 128),  // application workspace
    RGB(0, 0, 128),      // highlight
    RGB(255, 255, 255),  // highlight text
    RGB(192, 192, 192),  // button face
    RGB(128, 128, 128),  // button shadow
    RGB(128, 128, 128),  // grey text
    RGB(0, 0, 0),        // button text
};

template <class Map>
WORD NewHandle(Map& m, WORD& next, WORD first, WORD last) {
    for (int tries = 0; tries <= last - first; ++tries) {
        WORD h = next;
        next = (WORD)(next >= last ? first : next + 1);
        if (!m.count(h)) return h;
    }
    return 0;
}

HGDIOBJ AddObject(const Object& o) {
    GdiState& g = G();
    WORD h = NewHandle(g.objects, g.nextObject, kFirstObject, kLastObject);
    if (h) g.objects[h] = o;
    return h;
}

void MakeStock() {
    Object f{Object::Font};
    std::strcpy(f.font.lfFaceName, "System");
    f.font.lfHeight = 16;
    f.stock = true;
    G().systemFont = AddObject(f);
    Object b{Object::Brush};
    b.color = RGB(255, 255, 255);
    b.stock = true;
    G().whiteBrush = AddObject(b);
}

DC* FindDC(HDC h) {
    auto it = G().dcs.find(h);
    return it == G().dcs.end() ? nullptr : &it->second;
}

HDC AddDC(const DC& dc) {
    GdiState& g = G();
    if (!g.systemFont) MakeStock();
    WORD h = NewHandle(g.dcs, g.nextDC, kFirstDC, kLastDC);
    if (!h) return 0;
    DC d = dc;
    d.font = g.systemFont;
    d.brush = g.whiteBrush;
    g.dcs[h] = d;
    return h;
}

bool Visible(const DC& d, int x, int y) {
    if (x < d.clip.left || x >= d.clip.right || y < d.clip.top || y >= d.clip.bottom) return false;
    for (const RECT& e : d.exclusions)
        if (x >= e.left && x < e.right && y >= e.top && y < e.bottom) return false;
    return true;
}

void Put(const DC& d, int x, int y, unsigned char ch, COLORREF fg, const COLORREF* bg, bool underline) {
    if (!Visible(d, x, y)) return;
    Cell* c = G().grid.At(x, y);
    if (!c) return;
    c->ch = ch < 0x20 ? ' ' : ch;
    c->fg = fg;
    if (bg) c->bg = *bg;
    c->underline = underline;
    c->box = BoxGlyph::None;
    ++G().grid.serial;
}

void Fill(const DC& d, const RECT& logical, COLORREF bg) {
    // Only the cells that can change are visited, however large the rectangle.
    Grid& g = G().grid;
    int x0 = std::max({logical.left + d.ox, (int)d.clip.left, 0});
    int x1 = std::min({logical.right + d.ox, (int)d.clip.right, g.cols});
    int y0 = std::max({logical.top + d.oy, (int)d.clip.top, 0});
    int y1 = std::min({logical.bottom + d.oy, (int)d.clip.bottom, g.rows});
    if (d.exclusions.empty()) {
        // Every cell of the clipped rectangle is visible, and on the grid.
        if (x1 <= x0 || y1 <= y0) return;
        for (int sy = y0; sy < y1; ++sy)
            for (Cell *c = g.At(x0, sy), *end = c + (x1 - x0); c < end; ++c) *c = Cell{' ', false, c->fg, bg};
        g.serial += (unsigned)((x1 - x0) * (y1 - y0));
        return;
    }
    for (int sy = y0; sy < y1; ++sy)
        for (int sx = x0; sx < x1; ++sx) {
            if (!Visible(d, sx, sy)) continue;
            if (Cell* c = g.At(sx, sy)) {
                *c = Cell{' ', false, c->fg, bg};
                ++G().grid.serial;
            }
        }
}

// Where a text of n cells starts for the alignment asked.
int StartX(const DC& d, int x, int n) {
    if ((d.align & TA_CENTER) == TA_CENTER) return x - n / 2;
    if ((d.align & TA_CENTER) == TA_RIGHT) return x - n;
    return x;
}

void Draw(const DC& d, int x, int y, const char* s, int n, const RECT* clipTo, int underline) {
    if (!s || n <= 0) return;
    int sx = StartX(d, x, n);
    int row = (d.align & kTaBottom) ? y - 1 : y;
    const COLORREF* bg = d.bkMode == TRANSPARENT ? nullptr : &d.bk;
    for (int i = 0; i < n; ++i) {
        int cx = sx + i;
        if (clipTo &&
            (cx < clipTo->left || cx >= clipTo->right || row < clipTo->top || row >= clipTo->bottom))
            continue;
        Put(d, cx + d.ox, row + d.oy, (unsigned char)s[i], d.text, bg, i == underline);
    }
}

}  // namespace

Grid& Screen() {
    Grid& g = G().grid;
    if (g.cells.empty())
        g.cells.assign((size_t)g.cols * g.rows, Cell{' ', false, 0, kSysColors[COLOR_BACKGROUND]});
    return g;
}

void ResizeScreen(int cols, int rows) {
    Grid& g = G().grid;
    g.cols = cols;
    g.rows = rows;
    g.cells.assign((size_t)cols * rows, Cell{' ', false, 0, kSysColors[COLOR_BACKGROUND]});
    ++g.serial;
}

std::string ScreenText() {
    Grid& g = Screen();
    std::string out;
    for (int y = 0; y < g.rows; ++y) {
        std::string line;
        for (int x = 0; x < g.cols; ++x) line += (char)g.At(x, y)->ch;
        line.erase(line.find_last_not_of(' ') + 1);
        out += line + "\n";
    }
    return out;
}

HDC MakeWindowDC(HWND w, const RECT& clipScreen, int originX, int originY, const std::vector<RECT>& excl) {
    DC d;
    d.hwnd = w;
    d.ox = originX;
    d.oy = originY;
    d.clip = clipScreen;
    d.exclusions = excl;
    return AddDC(d);
}

void ReleaseWindowDCs(HWND w) {
    auto& m = G().dcs;
    for (auto it = m.begin(); it != m.end();)
        it = (it->second.hwnd == w && !it->second.display) ? m.erase(it) : std::next(it);
}

bool DrawPrefixedText(HDC dc, int x, int y, const std::string& shown, int underline) {
    DC* d = FindDC(dc);
    if (!d) return false;
    Draw(*d, x, y, shown.data(), (int)shown.size(), nullptr, underline);
    return true;
}

void FillCells(HDC dc, const RECT& r, COLORREF bg) {
    if (DC* d = FindDC(dc)) Fill(*d, r, bg);
}

void MarkBox(HDC dc, int x, int y, BoxGlyph glyph) {
    DC* d = FindDC(dc);
    if (!d || !Visible(*d, x + d->ox, y + d->oy)) return;
    if (Cell* c = G().grid.At(x + d->ox, y + d->oy)) {
        c->box = glyph;
        ++G().grid.serial;
    }
}

void ResetGdi() {
    GdiState& g = G();
    g.objects.clear();
    g.dcs.clear();
    g.nextObject = kFirstObject;
    g.nextDC = kFirstDC;
    g.systemFont = 0;
    g.whiteBrush = 0;
    g.logPixels = 96;
    MakeStock();
}

void SetLogPixels(int dpi) {
    if (dpi > 0) G().logPixels = dpi;
}

int LogPixels() { return G().logPixels; }

int LiveObjects() {
    int n = 0;
    for (auto& [h, o] : G().objects)
        if (!o.stock) ++n;
    return n;
}

int LiveDCs() { return (int)G().dcs.size(); }

const LOGFONT* FontInfo(HFONT f) {
    auto it = G().objects.find(f);
    return (it != G().objects.end() && it->second.kind == Object::Font) ? &it->second.font : nullptr;
}

COLORREF BrushColor(HBRUSH b, bool* ok) {
    *ok = true;
    // A system colour index + 1 stands for the brush of that colour.
    if (b >= 1 && b <= COLOR_BTNTEXT + 1) return kSysColors[b - 1];
    auto it = G().objects.find(b);
    if (it != G().objects.end() && it->second.kind == Object::Brush) return it->second.color;
    *ok = false;
    return 0;
}

}  // namespace w16::gdi

using namespace w16::gdi;

HDC CreateDC(LPCSTR driver, LPCSTR, LPCSTR, const void*) {
    if (!driver) return 0;
    std::string d = driver;
    for (char& c : d) c = (char)std::toupper((unsigned char)c);
    if (d != "DISPLAY") return 0;
    DC dc;
    dc.display = true;
    dc.clip = RECT{0, 0, (int16_t)Screen().cols, (int16_t)Screen().rows};
    return AddDC(dc);
}

BOOL DeleteDC(HDC dc) { return G().dcs.erase(dc) ? TRUE : FALSE; }

int GetDeviceCaps(HDC dc, int index) {
    if (!FindDC(dc)) return 0;
    switch (index) {
        case LOGPIXELSX:
        case LOGPIXELSY: return LogPixels();
        case HORZRES: return Screen().cols;
        case VERTRES: return Screen().rows;
        case kBitsPixel: return 4;
        case kPlanes: return 1;
        case kNumColors: return 16;
        default: return 0;
    }
}

HFONT CreateFontIndirect(const LOGFONT* lf) {
    if (!lf) return 0;
    Object o{Object::Font};
    o.font = *lf;
    o.font.lfFaceName[LF_FACESIZE - 1] = 0;
    return AddObject(o);
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ obj) {
    DC* d = FindDC(dc);
    auto it = G().objects.find(obj);
    if (!d || it == G().objects.end()) return 0;
    HGDIOBJ old;
    if (it->second.kind == Object::Font) {
        old = d->font;
        d->font = obj;
    } else {
        old = d->brush;
        d->brush = obj;
    }
    return old;
}

BOOL DeleteObject(HGDIOBJ obj) {
    auto it = G().objects.find(obj);
    if (it == G().objects.end()) return FALSE;
    if (it->second.stock) return TRUE;
    G().objects.erase(it);
    // A DC that still holds it falls back to the stock object.
    for (auto& [h, d] : G().dcs) {
        if (d.font == obj) d.font = G().systemFont;
        if (d.brush == obj) d.brush = G().whiteBrush;
    }
    return TRUE;
}

HBRUSH CreateSolidBrush(COLORREF c) {
    Object o{Object::Brush};
    o.color = c;
    return AddObject(o);
}

COLORREF GetSysColor(int index) {
    if (index < 0 || index > COLOR_BTNTEXT) return 0;
    return kSysColors[index];
}

COLORREF GetBkColor(HDC dc) {
    DC* d = FindDC(dc);
    return d ? d->bk : kInvalidColor;
}

COLORREF SetBkColor(HDC dc, COLORREF c) {
    DC* d = FindDC(dc);
    if (!d) return kInvalidColor;
    COLORREF old = d->bk;
    d->bk = c;
    return old;
}

COLORREF GetTextColor(HDC dc) {
    DC* d = FindDC(dc);
    return d ? d->text : kInvalidColor;
}

COLORREF SetTextColor(HDC dc, COLORREF c) {
    DC* d = FindDC(dc);
    if (!d) return kInvalidColor;
    COLORREF old = d->text;
    d->text = c;
    return old;
}

int SetBkMode(HDC dc, int mode) {
    DC* d = FindDC(dc);
    if (!d || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
    int old = d->bkMode;
    d->bkMode = mode;
    return old;
}

UINT SetTextAlign(HDC dc, UINT align) {
    DC* d = FindDC(dc);
    if (!d) return 0;
    UINT old = d->align;
    d->align = align;
    return old;
}

DWORD GetTextExtent(HDC dc, LPCSTR, int count) {
    if (!FindDC(dc)) return 0;
    return MAKELONG(std::max(0, count), 1);
}

BOOL TextOut(HDC dc, int x, int y, LPCSTR s, int count) {
    DC* d = FindDC(dc);
    if (!d) return FALSE;
    Draw(*d, x, y, s, count, nullptr, -1);
    return TRUE;
}

BOOL ExtTextOut(HDC dc, int x, int y, UINT options, const RECT* r, LPCSTR s, UINT count, const int*) {
    DC* d = FindDC(dc);
    if (!d) return FALSE;
    if ((options & ETO_OPAQUE) && r) Fill(*d, *r, d->bk);
    Draw(*d, x, y, s, (int)count, (options & ETO_CLIPPED) ? r : nullptr, -1);
    return TRUE;
}

int FillRect(HDC dc, const RECT* r, HBRUSH brush) {
    DC* d = FindDC(dc);
    bool ok;
    COLORREF c = BrushColor(brush, &ok);
    if (!d || !r || !ok) return 0;
    Fill(*d, *r, c);
    return 1;
}

namespace w16 {
void SetLogPixels(int dpi) { gdi::SetLogPixels(dpi); }
}  // namespace w16
