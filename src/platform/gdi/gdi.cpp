// GDI over the active device: the character grid (one cell per device unit, a character and
// a colour pair per cell; every font is one cell high) or the pixel device (a framebuffer;
// text from the bitmap fonts baked at build time). Device contexts with origin and clipping,
// fonts (the description asked for is kept), brushes, the system colours and text output.
#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "platform/gdi/fonts.h"
#include "platform/gdi/gdi_internal.h"
#include "platform/gdi/pixels.h"
#include "platform/machine.h"

namespace w16::gdi {

namespace {

// Objects and DCs take their handles from separate ranges, so one kind is not found in the other's
// table. Both ranges start far above the small numbers that BrushColor reads as a system colour
// index + 1.
constexpr WORD kFirstObject = 0x8000, kLastObject = 0xBFFE;
constexpr WORD kFirstDC = 0xC000, kLastDC = 0xFFFE;
constexpr int kBitsPixel = 12, kPlanes = 14, kNumColors = 24;
constexpr UINT kTaBottom = 8;
// What the colour functions return on a bad DC handle. Its top byte is not zero, so it cannot
// equal a value made by RGB().
constexpr COLORREF kInvalidColor = 0x80000000;

// A font uses `font` and a brush uses `color`; the other member keeps its default. A stock object
// is not erased by DeleteObject and is left out of LiveObjects.
struct Object {
    enum Kind { Font, Brush } kind;
    LOGFONT font{};
    COLORREF color = 0;
    bool stock = false;
};

// Clip and exclusions are in screen units, while drawing calls pass logical units to which (ox,
// oy) is added. Font and brush are held by handle, so the object is looked up again when it is
// needed.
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

// The DCs in use: a few at a time (a paint makes one and deletes it), so a short list that
// keeps its room does better than a hash map. Adding or erasing moves the others.
struct DCTable {
    std::vector<std::pair<WORD, DC>> v;
    DC* Find(WORD h) {
        for (auto& e : v)
            if (e.first == h) return &e.second;
        return nullptr;
    }
    size_t count(WORD h) { return Find(h) ? 1 : 0; }
    // The last entry takes the place of the erased one, which avoids shifting the rest but does
    // not keep the order. The test keeps the last entry from being moved onto itself.
    void EraseAt(size_t i) {
        if (i + 1 != v.size()) v[i] = std::move(v.back());
        v.pop_back();
    }
    bool Erase(WORD h) {
        for (size_t i = 0; i < v.size(); ++i)
            if (v[i].first == h) {
                EraseAt(i);
                return true;
            }
        return false;
    }
};

// The single state behind the functions here. A `systemFont` of 0 means that the stock objects
// have not been made yet. `logPixels` is the density as set, before LogPixels() divides it by the
// scale.
struct GdiState {
    Grid grid;
    std::unordered_map<WORD, Object> objects;
    DCTable dcs;
    WORD nextObject = kFirstObject, nextDC = kFirstDC;
    HFONT systemFont = 0;
    HBRUSH whiteBrush = 0;
    int logPixels = 96;
    // The DC found last: a paint asks for the same one over and over. Every change of the
    // table forgets it.
    WORD lastDC = 0;
    DC* lastDCAt = nullptr;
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

// Handles are given out in a circle, so a freed one is normally not reused until the others have
// had their turn, and a stale handle tends to fail instead of naming a new object. One full round
// without a free value gives 0. Wrapping at `last` also keeps the WORD from running over: after
// 0xFFFE a DC gets 0xC000. The map needs just count(), which is why DCTable has it.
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

// Called by ResetGdi, and by AddDC when no reset has come first, because a new DC needs both
// handles as its defaults.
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

// The pointer leads into the vector of DCs and holds until a DC is added or erased, so it must not
// be kept across either. Handle 0 skips the shortcut, since a lastDC of 0 means that nothing is
// remembered.
DC* FindDC(HDC h) {
    GdiState& g = G();
    if (h == g.lastDC && h) return g.lastDCAt;
    DC* d = g.dcs.Find(h);
    if (!d) return nullptr;
    g.lastDC = h;
    g.lastDCAt = d;
    return d;
}

void ForgetLastDC() {
    G().lastDC = 0;
    G().lastDCAt = nullptr;
}

// Font and brush are set here, whatever the caller put into `d`. The remembered pointer is dropped
// before the insertion, which may move the whole vector.
HDC AddDC(DC d) {
    GdiState& g = G();
    if (!g.systemFont) MakeStock();
    WORD h = NewHandle(g.dcs, g.nextDC, kFirstDC, kLastDC);
    if (!h) return 0;
    d.font = g.systemFont;
    d.brush = g.whiteBrush;
    ForgetLastDC();
    g.dcs.v.emplace_back(h, std::move(d));
    return h;
}

bool OnPixels();
void PxFill(const DC& d, int x0, int y0, int x1, int y1, COLORREF color);
void PxDraw(const DC& d, int x, int y, const char* s, int n, const RECT* clipTo, int underline);

// Takes screen units. Rectangles are half open: a clip from 0 to 80 shows columns 0 to 79.
bool Visible(const DC& d, int x, int y) {
    if (x < d.clip.left || x >= d.clip.right || y < d.clip.top || y >= d.clip.bottom) return false;
    for (const RECT& e : d.exclusions)
        if (x >= e.left && x < e.right && y >= e.top && y < e.bottom) return false;
    return true;
}

// The rectangle is logical and the clipping is done in screen units. On the grid a filled cell
// becomes a space and keeps its foreground colour; `serial` grows by one for each cell written, on
// both paths below.
void Fill(const DC& d, const RECT& logical, COLORREF bg) {
    if (OnPixels()) {
        PxFill(d, logical.left + d.ox, logical.top + d.oy, logical.right + d.ox, logical.bottom + d.oy, bg);
        return;
    }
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
    // TA_CENTER (6) contains the bit of TA_RIGHT (2), so both bits are masked and compared as a
    // whole. With x = 10 and n = 5, centred text starts at 8 and right-aligned text at 5.
    if ((d.align & TA_CENTER) == TA_CENTER) return x - n / 2;
    if ((d.align & TA_CENTER) == TA_RIGHT) return x - n;
    return x;
}

// `clipTo` is in logical units like x and y, and null means no further limit. `underline` is the
// index of the character to underline; -1 matches none.
void Draw(const DC& d, int x, int y, const char* s, int n, const RECT* clipTo, int underline) {
    if (OnPixels()) {
        PxDraw(d, x, y, s, n, clipTo, underline);
        return;
    }
    if (!s || n <= 0) return;
    int sx = StartX(d, x, n);
    // With bottom alignment y is the edge below the text, so the one row of text lies just above
    // it.
    int row = (d.align & kTaBottom) ? y - 1 : y;
    // The characters [lo, hi) fall into the rectangle asked, the DC's clip and the grid;
    // the others change nothing, so they are not visited.
    int lo = 0, hi = n;
    if (clipTo) {
        if (row < clipTo->top || row >= clipTo->bottom) return;
        lo = std::max(lo, clipTo->left - sx);
        hi = std::min(hi, clipTo->right - sx);
    }
    Grid& g = G().grid;
    int cy = row + d.oy, cx0 = sx + d.ox;
    if (cy < d.clip.top || cy >= d.clip.bottom || cy < 0 || cy >= g.rows) return;
    // Turns the column limits into character indices. A text of 10 characters with cx0 = -3 gets
    // lo = 3, so its fourth character lands in column 0.
    lo = std::max({lo, d.clip.left - cx0, -cx0});
    hi = std::min({hi, d.clip.right - cx0, g.cols - cx0});
    if (lo >= hi) return;
    bool opaque = d.bkMode != TRANSPARENT;
    // Character i goes to column cx0 + i, which lo and hi keep inside the row; cx0 itself
    // may lie left of the grid.
    Cell* c = g.cells.data() + (size_t)cy * g.cols;
    bool excluding = !d.exclusions.empty();
    unsigned written = 0;
    for (int i = lo; i < hi; ++i) {
        if (excluding && !Visible(d, cx0 + i, cy)) continue;
        Cell& cell = c[cx0 + i];
        unsigned char ch = (unsigned char)s[i];
        cell.ch = ch < 0x20 ? ' ' : ch;
        cell.fg = d.text;
        // In transparent mode the cell keeps the background that an earlier fill or text gave it.
        if (opaque) cell.bg = d.bk;
        cell.underline = i == underline;
        // Text wipes a box mark from its cell, so MarkBox has to come after the text it belongs
        // to.
        cell.box = BoxGlyph::None;
        ++written;
    }
    g.serial += written;
}

// ---- The pixel device ----
// Device units are logical pixels; above 144 dots per inch each is drawn as a square of
// Scale() x Scale() pixels of the framebuffer.

bool OnPixels() { return ActiveDevice() == Device::Pixels; }

// A COLORREF holds red in its lowest byte, the framebuffer value holds blue there, so the two
// change places: RGB(0, 128, 128) is 0x808000 and becomes 0x008080.
uint32_t Rgb(COLORREF c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }

// Logical pixels of the screen clipped to the DC's clip and the screen, with exclusions.
struct Span {
    int x0, y0, x1, y1;
};
// Applies the clip and the screen edges; the exclusions are left to Visible. With no overlap the
// result has x1 <= x0 or y1 <= y0, which callers must test before using it.
Span ClipToDC(const DC& d, int x0, int y0, int x1, int y1) {
    Span s{std::max({x0, (int)d.clip.left, 0}), std::max({y0, (int)d.clip.top, 0}),
           std::min({x1, (int)d.clip.right, ScreenWidth()}),
           std::min({y1, (int)d.clip.bottom, ScreenHeight()})};
    return s;
}

// Damage takes framebuffer pixels, so the logical rectangle is multiplied by the scale.
void DamageLogical(int x0, int y0, int x1, int y1) {
    int k = PixelScale();
    Damage(RECT{(int16_t)(x0 * k), (int16_t)(y0 * k), (int16_t)(x1 * k), (int16_t)(y1 * k)});
}

void PutPx(int x, int y, uint32_t c) {
    PixelScreen& p = Pixels();
    int k = PixelScale();
    // One logical pixel covers k x k framebuffer pixels: with k = 2, (3, 5) fills columns 6 and 7
    // of rows 10 and 11. A null from At skips that pixel.
    for (int dy = 0; dy < k; ++dy)
        for (int dx = 0; dx < k; ++dx)
            if (uint32_t* q = p.At(x * k + dx, y * k + dy)) *q = c;
}

// Fills screen pixels [x0,x1) x [y0,y1) seen through the DC.
void PxFill(const DC& d, int x0, int y0, int x1, int y1, COLORREF color) {
    Span s = ClipToDC(d, x0, y0, x1, y1);
    if (s.x1 <= s.x0 || s.y1 <= s.y0) return;
    uint32_t c = Rgb(color);
    int k = PixelScale();
    PixelScreen& p = Pixels();
    for (int y = s.y0; y < s.y1; ++y)
        for (int x = s.x0; x < s.x1; ++x) {
            // The span already lies within the clip, so the test per pixel is needed just when
            // there are exclusions.
            if (!d.exclusions.empty() && !Visible(d, x, y)) continue;
            if (k == 1) {
                if (uint32_t* q = p.At(x, y)) *q = c;
            } else {
                PutPx(x, y, c);
            }
        }
    // Reports the whole clipped rectangle once, including parts that an exclusion left untouched.
    DamageLogical(s.x0, s.y0, s.x1, s.y1);
}

// Finds the baked font nearest to the description; the result is a reference into the table, which
// must hold at least one font. A handle that is no font is treated like a height of 0 with normal
// weight.
const BakedFont& PickFont(HFONT f) {
    const LOGFONT* lf = FontInfo(f);
    bool bold = false;
    int em = 0, cell = 0;
    if (lf) {
        bold = lf->lfWeight >= 600 || std::strcmp(lf->lfFaceName, "System") == 0;
        // A negative height asks for the em size, a positive one for the height of the whole cell,
        // so each is compared with a different measure of the baked fonts.
        if (lf->lfHeight < 0) em = -lf->lfHeight;
        if (lf->lfHeight > 0) cell = lf->lfHeight;
    }
    // Adding 36, half of 72, rounds to the nearest pixel: at 96 dots per inch, 804 / 72 gives 11.
    if (!em && !cell) em = (8 * LogPixels() + 36) / 72;  // the 8-point size
    const BakedFont* best = nullptr;
    int bestMiss = 1 << 30;
    for (int i = 0; i < kBakedFontCount; ++i) {
        const BakedFont& b = kBakedFonts[i];
        int miss = em ? std::abs(b.em - em) : std::abs(b.ascent + b.descent - cell);
        // Doubling the size difference lets weight decide only between equally near sizes: one
        // pixel off costs 2, the wrong weight 1. On a full tie the earlier font in the table
        // stays.
        miss = miss * 2 + (b.bold != bold ? 1 : 0);
        if (miss < bestMiss) {
            bestMiss = miss;
            best = &b;
        }
    }
    return *best;
}

// The table starts at 0x20, so 'A' (0x41) is entry 33. Control characters are shown as a space, as
// on the grid. The code must come in as unsigned char, or characters from 0x80 up would give a
// negative index.
const Glyph& GlyphOf(const BakedFont& f, unsigned char ch) { return f.glyphs[(ch < 0x20 ? ' ' : ch) - 0x20]; }

int PxWidth(const BakedFont& f, const char* s, int n) {
    int w = 0;
    for (int i = 0; i < n; ++i) w += GlyphOf(f, (unsigned char)s[i]).advance;
    return w;
}

// The pixel counterpart of Draw, with the same arguments. It measures the text first, because
// alignment, background and damage all depend on the full width.
void PxDraw(const DC& d, int x, int y, const char* s, int n, const RECT* clipTo, int underline) {
    if (!s || n <= 0) return;
    const BakedFont& f = PickFont(d.font);
    int width = PxWidth(f, s, n), height = f.ascent + f.descent;
    if ((d.align & TA_CENTER) == TA_CENTER)
        x -= width / 2;
    else if ((d.align & TA_CENTER) == TA_RIGHT)
        x -= width;
    if (d.align & kTaBottom) y -= height;
    // The area drawn, in screen pixels: the text's cells, within the clip rectangle asked.
    int ax0 = x + d.ox, ay0 = y + d.oy, ax1 = ax0 + width, ay1 = ay0 + height;
    if (clipTo) {
        ax0 = std::max(ax0, clipTo->left + d.ox);
        ay0 = std::max(ay0, clipTo->top + d.oy);
        ax1 = std::min(ax1, clipTo->right + d.ox);
        ay1 = std::min(ay1, clipTo->bottom + d.oy);
    }
    if (ax1 <= ax0 || ay1 <= ay0) return;
    // The background goes down before the glyphs, over the same area that bounds the ink. PxFill
    // applies the exclusions, which the copied DC carries along.
    if (d.bkMode != TRANSPARENT) {
        DC inner = d;
        inner.clip =
            RECT{(int16_t)std::max<int>(d.clip.left, ax0), (int16_t)std::max<int>(d.clip.top, ay0),
                 (int16_t)std::min<int>(d.clip.right, ax1), (int16_t)std::min<int>(d.clip.bottom, ay1)};
        PxFill(inner, ax0, ay0, ax1, ay1, d.bk);
    }
    Span s2 = ClipToDC(d, ax0, ay0, ax1, ay1);
    uint32_t ink = Rgb(d.text);
    // Ink is held to the text's cells within `clipTo`, the clip and the screen. A glyph that
    // reaches beyond its advance at either end of the text is therefore cut there, and no ink
    // falls outside the area damaged below.
    auto plot = [&](int sx, int sy) {
        if (sx < s2.x0 || sx >= s2.x1 || sy < s2.y0 || sy >= s2.y1) return;
        if (!d.exclusions.empty() && !Visible(d, sx, sy)) return;
        PutPx(sx, sy, ink);
    };
    int pen = x + d.ox;
    for (int i = 0; i < n; ++i) {
        const Glyph& g = GlyphOf(f, (unsigned char)s[i]);
        const uint8_t* bits = f.bits + g.Offset();
        int pitch = (g.w + 7) / 8;
        for (int by = 0; by < g.h; ++by)
            for (int bx = 0; bx < g.w; ++bx)
                if (bits[by * pitch + bx / 8] & (0x80 >> (bx % 8)))
                    plot(pen + g.left + bx, y + d.oy + g.top + by);
        if (i == underline)
            for (int ux = 0; ux < g.advance; ++ux) plot(pen + ux, y + d.oy + f.ascent + 1);
        pen += g.advance;
    }
    // Needed for transparent text, where no PxFill has reported the area.
    if (s2.x1 > s2.x0 && s2.y1 > s2.y0) DamageLogical(s2.x0, s2.y0, s2.x1, s2.y1);
}

}  // namespace

// The cells are created on first use, so code that reads the grid should come through here.
Grid& Screen() {
    Grid& g = G().grid;
    if (g.cells.empty())
        g.cells.assign((size_t)g.cols * g.rows, Cell{' ', false, 0, kSysColors[COLOR_BACKGROUND]});
    return g;
}

// Drops the old contents, even when the size stays the same, and raises `serial` so that the
// change shows.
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
        // On a blank row find_last_not_of gives npos, and npos + 1 is 0, so the whole row is
        // erased and just its newline remains.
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
    return AddDC(std::move(d));
}

// A DC from CreateDC is kept even if `w` is 0, the window handle it carries.
void ReleaseWindowDCs(HWND w) {
    ForgetLastDC();
    DCTable& t = G().dcs;
    // Walks backwards because EraseAt moves the last entry into slot i; that entry has already
    // been checked, so none is missed.
    for (size_t i = t.v.size(); i-- > 0;)
        if (t.v[i].second.hwnd == w && !t.v[i].second.display) t.EraseAt(i);
}

bool DrawPrefixedText(HDC dc, int x, int y, const std::string& shown, int underline) {
    return DrawPrefixedText(dc, x, y, shown.data(), (int)shown.size(), underline);
}

bool DrawPrefixedText(HDC dc, int x, int y, const char* shown, int n, int underline) {
    DC* d = FindDC(dc);
    if (!d) return false;
    Draw(*d, x, y, shown, n, nullptr, underline);
    return true;
}

void FillCells(HDC dc, const RECT& r, COLORREF bg) {
    if (DC* d = FindDC(dc)) Fill(*d, r, bg);
}

// Works on the character grid only. It marks a cell that is visible through the DC and leaves its
// character and colours alone.
void MarkBox(HDC dc, int x, int y, BoxGlyph glyph) {
    DC* d = FindDC(dc);
    if (!d || OnPixels() || !Visible(*d, x + d->ox, y + d->oy)) return;
    if (Cell* c = G().grid.At(x + d->ox, y + d->oy)) {
        c->box = glyph;
        ++G().grid.serial;
    }
}

// Makes every handle given out before invalid. The counters go back before MakeStock, so the stock
// font is again 0x8000 and the white brush 0x8001. The contents of the grid stay.
void ResetGdi() {
    GdiState& g = G();
    g.objects.clear();
    g.dcs.v.clear();
    ForgetLastDC();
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

// The density in logical pixels, which font sizes are worked out from. A setting of 192 has scale
// 2 and reports 96; 240 also has scale 2 and reports 120.
int LogPixels() { return G().logPixels / PixelScale(); }

// The division drops the remainder, so the scale is a whole number: a setting of 150 still gives
// 1.
int PixelScale() { return OnPixels() && G().logPixels > 144 ? G().logPixels / 96 : 1; }

int ScreenWidth() { return OnPixels() ? Pixels().width / PixelScale() : Screen().cols; }
int ScreenHeight() { return OnPixels() ? Pixels().height / PixelScale() : Screen().rows; }

bool PixelDevice() { return OnPixels(); }

void FillArea(HDC dc, const RECT& r, COLORREF c) {
    if (DC* d = FindDC(dc)) Fill(*d, r, c);
}

void FrameBox(HDC dc, const RECT& r, COLORREF c) { Edge(dc, r, c, c); }

// Each side is one pixel thick and lies inside the rectangle. The order settles the corners: the
// bottom row overwrites the lower left one with `bottomRight`, while the right column starts one
// row down and leaves the upper right one in `topLeft`.
void Edge(HDC dc, const RECT& r, COLORREF topLeft, COLORREF bottomRight) {
    DC* d = FindDC(dc);
    if (!d || r.right <= r.left || r.bottom <= r.top) return;
    int x0 = r.left + d->ox, y0 = r.top + d->oy, x1 = r.right + d->ox, y1 = r.bottom + d->oy;
    PxFill(*d, x0, y0, x1, y0 + 1, topLeft);
    PxFill(*d, x0, y0, x0 + 1, y1, topLeft);
    PxFill(*d, x0, y1 - 1, x1, y1, bottomRight);
    PxFill(*d, x1 - 1, y0 + 1, x1, y1, bottomRight);
}

void DottedFrame(HDC dc, const RECT& r, COLORREF c) {
    DC* d = FindDC(dc);
    if (!d) return;
    for (int x = r.left; x < r.right; ++x) {
        // Dots are counted from the rectangle's own edge, not from the screen, so the pattern
        // moves with it: a width of 5 sets offsets 0, 2 and 4.
        if ((x - r.left) % 2) continue;
        SetPixelAt(dc, x, r.top, c);
        SetPixelAt(dc, x, r.bottom - 1, c);
    }
    for (int y = r.top; y < r.bottom; ++y) {
        if ((y - r.top) % 2) continue;
        SetPixelAt(dc, r.left, y, c);
        SetPixelAt(dc, r.right - 1, y, c);
    }
}

// Fills a 1 x 1 rectangle, which brings the clip, the exclusions and the damage report with it. On
// the character grid it does nothing, and so neither does DottedFrame.
void SetPixelAt(HDC dc, int x, int y, COLORREF c) {
    DC* d = FindDC(dc);
    if (!d || !OnPixels()) return;
    PxFill(*d, x + d->ox, y + d->oy, x + d->ox + 1, y + d->oy + 1, c);
}

int TextWidth(HDC dc, const std::string& s) { return TextWidth(dc, s.data(), (int)s.size()); }

// On the grid each character is one unit wide, so the count is the width and `s` is not read.
int TextWidth(HDC dc, const char* s, int n) {
    DC* d = FindDC(dc);
    if (!d) return 0;
    if (!OnPixels()) return n;
    return PxWidth(PickFont(d->font), s, n);
}

int TextHeight(HDC dc) {
    DC* d = FindDC(dc);
    if (!d) return 0;
    if (!OnPixels()) return 1;
    const BakedFont& f = PickFont(d->font);
    return f.ascent + f.descent;
}

void BaseUnits(HFONT font, int* x, int* y) {
    if (!OnPixels()) {
        *x = *y = 1;
        return;
    }
    // The average width of the letters, rounded, and the height of the character cell.
    const BakedFont& f = PickFont(font);
    // The sum covers 52 letters. Dividing by 26 gives twice the average, and adding 1 before
    // halving rounds it: a sum of 340 gives 13, then 14 / 2 = 7.
    int sum = 0;
    for (char c = 'a'; c <= 'z'; ++c) sum += GlyphOf(f, (unsigned char)c).advance;
    for (char c = 'A'; c <= 'Z'; ++c) sum += GlyphOf(f, (unsigned char)c).advance;
    *x = (sum / 26 + 1) / 2;
    *y = f.ascent + f.descent;
}

int LiveObjects() {
    int n = 0;
    for (auto& [h, o] : G().objects)
        if (!o.stock) ++n;
    return n;
}

int LiveDCs() { return (int)G().dcs.v.size(); }

// The pointer leads into the object table and holds until the font is deleted or ResetGdi runs;
// adding other objects does not move it. A brush or an unknown handle gives null.
const LOGFONT* FontInfo(HFONT f) {
    auto it = G().objects.find(f);
    return (it != G().objects.end() && it->second.kind == Object::Font) ? &it->second.font : nullptr;
}

// `ok` must not be null. It is needed because 0, returned on failure, is also the colour black.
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

// The driver name is compared without regard to case. The DC has its origin at the top left of the
// screen and no exclusions, and its clip is the screen size at this moment; a later resize does
// not change it.
HDC CreateDC(LPCSTR driver, LPCSTR, LPCSTR, const void*) {
    if (!driver) return 0;
    std::string d = driver;
    for (char& c : d) c = (char)std::toupper((unsigned char)c);
    if (d != "DISPLAY") return 0;
    DC dc;
    dc.display = true;
    dc.clip = RECT{0, 0, (int16_t)ScreenWidth(), (int16_t)ScreenHeight()};
    return AddDC(std::move(dc));
}

// The remembered pointer must go, since Erase may move another DC into the freed place.
BOOL DeleteDC(HDC dc) {
    ForgetLastDC();
    return G().dcs.Erase(dc) ? TRUE : FALSE;
}

int GetDeviceCaps(HDC dc, int index) {
    if (!FindDC(dc)) return 0;
    switch (index) {
        case LOGPIXELSX:
        case LOGPIXELSY: return LogPixels();
        case HORZRES: return ScreenWidth();
        case VERTRES: return ScreenHeight();
        case kBitsPixel: return OnPixels() ? 24 : 4;
        case kPlanes: return 1;
        // Windows reports -1 here for devices with more than 8 bits per pixel.
        case kNumColors: return OnPixels() ? -1 : 16;
        default: return 0;
    }
}

HFONT CreateFontIndirect(const LOGFONT* lf) {
    if (!lf) return 0;
    Object o{Object::Font};
    o.font = *lf;
    // Guarantees an end to the name, which PickFont compares as a C string.
    o.font.lfFaceName[LF_FACESIZE - 1] = 0;
    return AddObject(o);
}

// The kind of the object decides which slot is replaced. The previous handle of that kind is
// returned so that the caller can select it back; 0 means that nothing changed.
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
    // Deleting a stock object counts as success but leaves it in place, since new DCs and the
    // fallback below depend on it.
    if (it->second.stock) return TRUE;
    G().objects.erase(it);
    // A DC that still holds it falls back to the stock object.
    for (auto& [h, d] : G().dcs.v) {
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

// Returns the previous colour so that the caller can restore it. The new one applies to later
// output; what is already drawn stays.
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
    // An unknown mode is refused and the old one stays. 0 can mean failure because neither mode
    // has that value.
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

// The width is in the low word and the height in the high word: 5 characters on the grid give
// 0x00010005. On the pixel device a null or empty text has width 0 but still the font's height.
DWORD GetTextExtent(HDC dc, LPCSTR s, int count) {
    DC* d = FindDC(dc);
    if (!d) return 0;
    if (OnPixels()) {
        const BakedFont& f = PickFont(d->font);
        return MAKELONG(s && count > 0 ? PxWidth(f, s, count) : 0, f.ascent + f.descent);
    }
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
    // The fill comes before the text, or it would cover it. It does not depend on the text, so a
    // call with a count of 0 simply fills the rectangle with the background colour.
    if ((options & ETO_OPAQUE) && r) Fill(*d, *r, d->bk);
    Draw(*d, x, y, s, (int)count, (options & ETO_CLIPPED) ? r : nullptr, -1);
    return TRUE;
}

// Returns 0 and draws nothing if the DC, the rectangle or the brush is not valid. The brush may
// also be a system colour index + 1.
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
