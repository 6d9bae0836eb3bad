// The standard controls as window procedures of built-in classes: static text, buttons
// (push, default push, check boxes) and the single-line edit field.
#include <algorithm>
#include <cstring>

#include "platform/user/user_internal.h"

namespace w16::user {

namespace {

// Turns window messages for buttons, edit fields and static texts into changes of the control's
// Window record, and draws that record on WM_PAINT. Each window procedure finds the Window by its
// handle, changes fields such as check, pressed, caret, anchor and scroll, and invalidates; the
// painter then draws in character cells or in pixels, as PixelDevice() tells. Changes to an edit
// field's text or caret go through EnsureVisible, which clamps and scrolls, then refreshes the
// single Caret record that CaretToShow reads. Wrapped lines are passed around as spans into the
// text, so underline positions can be mapped from the text to a line.
constexpr DWORD kButtonKind = 0x0F;
constexpr DWORD kRadioButton = 0x04;
constexpr DWORD kAutoRadioButton = 0x09;
constexpr DWORD kGroupBox = 0x07;
constexpr DWORD kAutoThreeState = 0x06;
constexpr DWORD kStaticNoWrap = 0x0C;
constexpr DWORD kStaticSimple = 0x0B;

// A system colour index plus one, cast to a handle, is the Windows way to name a system colour as
// a brush; the plus one keeps index 0 from looking like a null handle.
HBRUSH SysBrush(int index) { return (HBRUSH)(index + 1); }

RECT Client(HWND h) {
    RECT r;
    GetClientRect(h, &r);
    return r;
}

// Replaces control characters one for one, so the length stays the same and caret, selection and
// underline indexes still hold. The unsigned cast keeps characters from 0x80 up from comparing as
// negative.
std::string Printable(std::string s) {
    for (char& c : s)
        if ((unsigned char)c < 0x20) c = ' ';
    return s;
}

// The underlined character of a label as shown: none when the cut took it away.
int Underlined(int u, const std::string& shown, const std::string& label) {
    if (u < 0 || shown.empty()) return -1;
    // A text shorter than its label was cut by FitText, and its last character is the ellipsis,
    // which must not take the underline. A label of 10 cut to 6 keeps 5 characters: an underline
    // at 4 stays, one at 5 is dropped.
    size_t kept = shown.size() < label.size() ? shown.size() - 1 : shown.size();
    return (size_t)u < kept ? u : -1;
}

// ---- Buttons ----

void PaintButtonPixels(HWND h, Window* w);
void PaintEditPixels(HWND h, Window* w);
void PaintStaticPixels(HWND h, Window* w);
int EditWidth(HWND h, Window* w, size_t from, size_t to);
size_t EditIndexAt(HWND h, Window* w, int x);

void PaintButton(HWND h, Window* w) {
    if (w16::gdi::PixelDevice()) return PaintButtonPixels(h, w);
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    RECT c = Client(h);
    int cw = c.right, ch = c.bottom;
    COLORREF face = GetSysColor(COLOR_BTNFACE);
    COLORREF ink = GetSysColor(EnabledChain(h) ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
    FillRect(dc, &c, SysBrush(COLOR_BTNFACE));
    if (cw > 0 && ch > 0) {
        int u = -1;
        std::string label = Printable(StripPrefix(w->text, &u));
        // The middle row, the upper one when the height is even: 3 rows give row 1, 2 rows give
        // row 0.
        int row = (ch - 1) / 2;
        DWORD kind = w->style & kButtonKind;
        SetBkColor(dc, face);
        SetTextColor(dc, ink);
        auto highlight = [&](bool on) {
            SetBkColor(dc, on ? GetSysColor(COLOR_HIGHLIGHT) : face);
            SetTextColor(dc, on ? GetSysColor(COLOR_HIGHLIGHTTEXT) : ink);
        };
        if (kind == BS_PUSHBUTTON || kind == BS_DEFPUSHBUTTON) {
            bool def = kind == BS_DEFPUSHBUTTON;
            TextOut(dc, 0, row, def ? "<" : "[", 1);
            if (cw > 1) TextOut(dc, cw - 1, row, def ? ">" : "]", 1);
            // The two brackets take a column each. At a width of 10 the room is 8, and the label
            // "OK" starts in column 1 + (8 - 2) / 2 = 4.
            int room = std::max(0, cw - 2);
            std::string shown = FitText(label, room);
            if (w->focused || w->pressed) {
                highlight(true);
                RECT inner{1, (int16_t)row, (int16_t)(1 + room), (int16_t)(row + 1)};
                // Fills the whole room between the brackets, so the highlight is a bar and not
                // just the cells under the label. It reads the background colour that
                // highlight(true) has just set.
                w16::gdi::FillCells(dc, inner, GetBkColor(dc));
            }
            int at = 1 + (room - (int)shown.size()) / 2;
            w16::gdi::DrawPrefixedText(dc, at, row, shown, Underlined(u, shown, label));
        } else if (kind == kGroupBox) {
            std::string shown = FitText(label, cw);
            w16::gdi::DrawPrefixedText(dc, 0, 0, shown, Underlined(u, shown, label));
        } else {
            bool radio = kind == kRadioButton || kind == kAutoRadioButton;
            const char* box = radio ? (w->check ? "(*)" : "( )")
                                    : (w->check == 1   ? "[X]"
                                       : w->check == 2 ? "[-]"
                                                       : "[ ]");
            TextOut(dc, 0, row, box, 3);
            // The mark takes three columns and a blank follows, so the label starts in column 4.
            // In a control of 4 columns or fewer FitText gets no width and returns an empty text.
            std::string shown = FitText(label, cw - 4);
            highlight(w->focused);
            w16::gdi::DrawPrefixedText(dc, 4, row, shown, Underlined(u, shown, label));
        }
    }
    EndPaint(h, &ps);
}

// Applies the automatic change of the check mark before telling the parent, so a parent that asks
// for the state while handling WM_COMMAND gets the new one. Kinds without an automatic change keep
// their check and just notify.
void ButtonClicked(HWND h) {
    Window* w = Find(h);
    if (!w) return;
    DWORD kind = w->style & kButtonKind;
    if (kind == BS_AUTOCHECKBOX) w->check = w->check ? 0 : 1;
    // Steps through 0, 1, 2 and back to 0.
    if (kind == kAutoThreeState) w->check = (w->check + 1) % 3;
    // Sets this button alone; the other radio buttons of the group are not touched here.
    if (kind == kAutoRadioButton) w->check = 1;
    InvalidateWindow(w, nullptr, true);
    // Parent and id are read before the Send: the parent's handler may destroy this button, so w
    // must not be used once the message has gone out.
    HWND parent = w->parent;
    WORD id = w->id;
    Send(parent, WM_COMMAND, id, MAKELONG(h, BN_CLICKED));
}

// ---- Edit fields ----

size_t SelLo(const Window* w) { return std::min(w->caret, w->anchor); }
// The selection runs from SelLo up to, not including, SelHi. Caret and anchor may stand in either
// order, and when they are equal nothing is selected.
size_t SelHi(const Window* w) { return std::max(w->caret, w->anchor); }

// Writes the shared caret record when this field has the focus. A field without it clears the
// record just when it is still the owner; otherwise a late repaint of the field that lost the
// focus would wipe the caret of the one that gained it.
void UpdateCaret(HWND h, Window* w) {
    Caret& c = CurrentCaret();
    if (w->focused && FocusWindow() == h) {
        RECT s = ClientRectScreen(w);
        // Screen column of the caret: with the field at column 20, scroll 5 and caret 12 it is 27.
        // The pixel device measures the characters between scroll and caret instead and adds the
        // left margin.
        int x = s.left + (int)(w->caret - w->scroll);
        if (w16::gdi::PixelDevice()) x = s.left + 1 + EditWidth(h, w, w->scroll, w->caret);
        if (x >= s.right) x = s.right - 1;
        // A field whose screen rectangle has no area still owns the caret, but the caret is marked
        // as not shown.
        c = Caret{s.right > s.left && s.bottom > s.top, x, s.top, h};
    } else if (c.owner == h) {
        c = Caret{};
    }
}

// To be called after a change of text, caret or anchor: it brings both indexes back inside the
// text, moves scroll until the caret is in sight, repaints and updates the caret record. In pixels
// scroll advances one character at a time, because characters may differ in width.
void EnsureVisible(HWND h, Window* w) {
    int cw = Client(h).right;
    w->caret = std::min(w->caret, w->text.size());
    w->anchor = std::min(w->anchor, w->text.size());
    // Without ES_AUTOHSCROLL the text is shown from its start; TypeChar keeps typed text from
    // outgrowing such a field.
    if (!(w->style & ES_AUTOHSCROLL) || cw <= 0) {
        w->scroll = 0;
    } else if (w16::gdi::PixelDevice()) {
        // The caret in sight, with room for it at the right edge.
        if (w->caret < w->scroll) w->scroll = w->caret;
        while (w->scroll < w->caret && 1 + EditWidth(h, w, w->scroll, w->caret) >= cw - 1) ++w->scroll;
    } else {
        if (w->caret < w->scroll) w->scroll = w->caret;
        // Scrolls just far enough to put the caret in the last column: width 10, caret 10 and
        // scroll 0 give scroll 1, so the caret stands in column 9.
        if (w->caret >= w->scroll + (size_t)cw) w->scroll = w->caret - (size_t)cw + 1;
    }
    InvalidateWindow(w, nullptr, true);
    UpdateCaret(h, w);
}

// Returns false when nothing is selected, which tells the callers to delete a single character
// instead. After a deletion caret and anchor meet where the selection began.
bool DeleteSelection(Window* w) {
    size_t lo = SelLo(w), hi = SelHi(w);
    if (lo == hi) return false;
    w->text.erase(lo, hi - lo);
    w->caret = w->anchor = lo;
    return true;
}

void TypeChar(HWND h, Window* w, unsigned char c) {
    if (c == 8) {  // Backspace
        if (!DeleteSelection(w) && w->caret > 0) {
            // Removes the character before the caret: with the caret at 3, index 2 goes and the
            // caret becomes 2.
            w->text.erase(w->caret - 1, 1);
            w->caret = w->anchor = w->caret - 1;
        }
        EnsureVisible(h, w);
        return;
    }
    // Other control characters are dropped here without a beep; characters from 0x80 up are
    // accepted.
    if (c < 0x20 || c == 0x7F) return;
    // The selection is deleted before the test for room, so that typing over it works in a full
    // field. If there is still no room, text, caret and anchor are put back from these copies and
    // the selection survives.
    std::string saved = w->text;
    size_t savedCaret = w->caret, savedAnchor = w->anchor;
    DeleteSelection(w);
    int cw = Client(h).right;
    // Full at the text limit or, without ES_AUTOHSCROLL, when another character would not fit the
    // width. On the grid a field of 10 columns takes 10 characters. In pixels the width of the
    // first character stands in for that of the new one, plus 2 for the margins.
    bool full =
        w->text.size() >= w->limit ||
        (!(w->style & ES_AUTOHSCROLL) &&
         (w16::gdi::PixelDevice() ? 2 + EditWidth(h, w, 0, w->text.size()) + EditWidth(h, w, 0, 1) > cw
                                  : (int)w->text.size() >= std::max(0, cw)));
    if (full) {
        w->text = saved;
        w->caret = savedCaret;
        w->anchor = savedAnchor;
        MessageBeep(0);
        return;
    }
    w->text.insert(w->caret, 1, (char)c);
    w->caret = w->anchor = w->caret + 1;
    EnsureVisible(h, w);
}

void EditKey(HWND h, Window* w, WORD vk) {
    // A negative key state means that the key is down. With Shift held the anchor stays put while
    // the caret moves, and that makes or extends the selection.
    bool extend = GetKeyState(VK_SHIFT) < 0;
    size_t n = w->text.size();
    switch (vk) {
        case VK_DELETE:
            // The test against n is reached just when no selection was deleted, so n is still the
            // length of the text.
            if (!DeleteSelection(w) && w->caret < n) w->text.erase(w->caret, 1);
            w->anchor = w->caret;
            break;
        case VK_HOME: w->caret = 0; break;
        case VK_END: w->caret = n; break;
        case VK_LEFT:
        // The field has a single line, so up and down move as left and right do.
        case VK_UP:
            if (w->caret > 0) --w->caret;
            break;
        case VK_RIGHT:
        case VK_DOWN:
            if (w->caret < n) ++w->caret;
            break;
        // Keys that are not handled here leave without a repaint or a change of the selection.
        default: return;
    }
    if (vk != VK_DELETE && !extend) w->anchor = w->caret;
    EnsureVisible(h, w);
}

void PaintEdit(HWND h, Window* w) {
    if (w16::gdi::PixelDevice()) return PaintEditPixels(h, w);
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    RECT c = Client(h);
    bool enabled = EnabledChain(h);
    COLORREF bg = GetSysColor(enabled ? COLOR_WINDOW : COLOR_BTNFACE);
    COLORREF fg = GetSysColor(enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT);
    w16::gdi::FillCells(dc, c, bg);
    int cw = c.right;
    if (cw > 0 && c.bottom > 0) {
        // The room left for typing shows as a line, so that an empty field can be seen
        // whatever the colours.
        SetBkColor(dc, bg);
        SetTextColor(dc, fg);
        std::string room((size_t)cw, '_');
        TextOut(dc, 0, 0, room.c_str(), cw);
    }
    if (cw > 0 && c.bottom > 0 && w->scroll < w->text.size()) {
        // The stars match the text in number, so scroll and selection indexes apply to both forms.
        std::string shown = (w->style & ES_PASSWORD) ? std::string(w->text.size(), '*') : Printable(w->text);
        size_t lo = SelLo(w), hi = SelHi(w);
        // Each character is written by itself because its colours depend on whether it lies in the
        // selection. The selection is highlighted just while the field has the focus.
        for (size_t i = w->scroll; i < shown.size() && (int)(i - w->scroll) < cw; ++i) {
            bool sel = w->focused && i >= lo && i < hi;
            SetBkColor(dc, sel ? GetSysColor(COLOR_HIGHLIGHT) : bg);
            SetTextColor(dc, sel ? GetSysColor(COLOR_HIGHLIGHTTEXT) : fg);
            TextOut(dc, (int)(i - w->scroll), 0, &shown[i], 1);
        }
    }
    // The caret record holds screen coordinates, so a paint works them out again from where the
    // window is now.
    UpdateCaret(h, w);
    EndPaint(h, &ps);
}

// ---- Static text ----

// Whether a text holds no line end.
bool OneLine(const std::string& s) {
    bool one = true;
    for (char ch : s) one &= ch != '\r' && ch != '\n';
    return one;
}

// Lines of a static text: a text of one line that fits (or is not wrapped) is that line,
// without a search for places to break it.
void StaticSpans(const std::string& s, int width, bool wrap, std::vector<LineSpan>* out) {
    // A width of zero or less counts as not wrapped, the same rule as in WrapSpans. At width 20
    // the text "Hello" gives the one span {0, 5}.
    if (OneLine(s) && (!wrap || width <= 0 || s.size() <= (size_t)width))
        *out = {LineSpan{0, s.size()}};
    else
        *out = WrapSpans(s, width, wrap);
}

void PaintStatic(HWND h, Window* w) {
    if (w16::gdi::PixelDevice()) return PaintStaticPixels(h, w);
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    RECT c = Client(h);
    FillRect(dc, &c, SysBrush(COLOR_BTNFACE));
    SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
    SetTextColor(dc, GetSysColor(EnabledChain(h) ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
    int u = -1;
    std::string stripped;
    if (!(w->style & SS_NOPREFIX)) stripped = StripPrefix(w->text, &u);
    // Refers to the text that is drawn without copying the unstripped one; stripped is declared
    // outside the choice so that it outlives the reference.
    const std::string& shown = (w->style & SS_NOPREFIX) ? w->text : stripped;
    DWORD kind = w->style & 0x0F;
    bool wrap = kind != kStaticNoWrap && kind != kStaticSimple;
    // With scroll marks two columns are set aside, a blank and the mark: a width of 20 leaves 18
    // for text, and the marks stand in column 19.
    int cw = w->scrollMarks ? std::max(0, c.right - 2) : c.right;
    int rows = c.bottom;
    static std::vector<LineSpan> spans;  // kept for its room: a paint calls nothing that paints
    StaticSpans(shown, cw, wrap, &spans);
    // Here scroll counts lines, not characters. Clamped to the number of lines, it leaves the
    // control blank when too large instead of reading past the spans.
    size_t first = w->scrollMarks ? std::min(w->scroll, spans.size()) : 0;
    for (int row = 0; row < rows && first + (size_t)row < spans.size(); ++row) {
        LineSpan s = spans[first + (size_t)row];
        // The last row that has room shows that the text goes on when it does not fit;
        // so does a line wider than the control. A line is drawn as k characters of the
        // text and, where it is cut, the ellipsis (control characters show as blanks).
        bool more = !w->scrollMarks && row == rows - 1 && first + (size_t)row + 1 < spans.size();
        const char* text = shown.data() + s.start;
        // When more lines follow, one column is held back for the ellipsis. In 10 columns a last
        // row of 9 characters is shown whole with the ellipsis after it; one of 10 shows 8 and the
        // ellipsis.
        int room = more ? std::max(0, cw - 1) : cw;
        int k = 0;
        bool ellipsis = false;
        if (room > 0 && s.len <= (size_t)room) {
            k = (int)s.len;
        } else if (room > 0) {
            k = room - 1;
            ellipsis = true;
        }
        // A line whose last drawn character is already an ellipsis gets no second one.
        bool endsInEllipsis = ellipsis || (k > 0 && text[k - 1] == kEllipsis);
        if (more && !endsInEllipsis) ellipsis = endsInEllipsis = true;
        int size = k + (ellipsis ? 1 : 0);
        int x = 0;
        if (kind == SS_CENTER) x = (cw - size) / 2;
        if (kind == SS_RIGHT) x = cw - size;
        // Counts the drawn characters without the closing ellipsis, be it added here or part of
        // the text, so the underline cannot fall on it.
        size_t kept = (size_t)(size - (endsInEllipsis ? 1 : 0));
        // Turns the underline from an index in the whole text into one in this line: 14 in a line
        // that starts at 10 becomes 4. It is -1 when the character lies in another line or was cut
        // off.
        int ul = (u >= 0 && (size_t)u >= s.start && (size_t)u < s.start + kept) ? u - (int)s.start : -1;
        w16::gdi::DrawPrefixedText(dc, x, row, text, k, ul);
        if (ellipsis) w16::gdi::DrawPrefixedText(dc, x + k, row, &kEllipsis, 1, -1);
    }
    if (w->scrollMarks && c.right >= 1 && rows > 0) {
        // The marks show that lines are hidden above the first row or below the last.
        if (first > 0) TextOut(dc, c.right - 1, 0, "^", 1);
        if (first + (size_t)rows < spans.size()) TextOut(dc, c.right - 1, rows - 1, "v", 1);
    }
    EndPaint(h, &ps);
}

// ---- The classic look on the pixel device ----

constexpr int kCheckBox = 13;  // the check box's square, in pixels

struct FontScope {
    HDC dc;
    HGDIOBJ old = 0;
    FontScope(HDC d, HFONT f) : dc(d) {
        // A control without a font leaves the DC as it is; old then stays 0 and the destructor has
        // nothing to put back.
        if (f) old = SelectObject(dc, f);
    }
    ~FontScope() {
        if (old) SelectObject(dc, old);
    }
};

// A DC onto the control, with its font, for measuring outside a paint.
struct MeasureDC {
    HWND h;
    HDC dc;
    FontScope font;
    // Members are initialised in the order of their declaration, so the DC exists before the font
    // is selected into it.
    MeasureDC(HWND w, HFONT f) : h(w), dc(GetDC(w)), font(dc, f) {}
    ~MeasureDC() {
        // The old font goes back before the DC is released. old is then cleared because the
        // destructor of font runs after this body and would otherwise select into a DC that is
        // already gone.
        if (font.old) SelectObject(dc, font.old);
        font.old = 0;
        ReleaseDC(h, dc);
    }
};

// Narrows to the 16-bit fields of RECT, so that callers can compute in int without a cast at each
// corner.
RECT Rect(int l, int t, int r, int b) { return RECT{(int16_t)l, (int16_t)t, (int16_t)r, (int16_t)b}; }

// Lines of a text: broken at line feeds and, with wrap, at blanks, so that each line fits
// (`fits(start, length)`: whether those characters fit the line); a word wider than the line
// is cut. The grid and the pixel device differ only in how a line's width is measured.
template <typename Fits>
std::vector<LineSpan> WrapWith(const std::string& s, bool wrap, Fits fits) {
    std::vector<LineSpan> out;
    size_t n = s.size(), i = 0;
    for (;;) {
        size_t e = i;
        while (e < n && s[e] != '\n' && s[e] != '\r') ++e;
        size_t p = i;
        // A line that fits, or any line when wrapping is off, becomes one span. An empty line
        // passes the grid's test too and gives a span of length 0, so blank lines keep their row.
        if (!wrap || fits(p, e - p)) {
            out.push_back({p, e - p});
        } else {
            while (p < e) {
                if (fits(p, e - p)) {
                    out.push_back({p, e - p});
                    break;
                }
                // Starts at 1 even if not one character fits, so each round takes something and
                // the loop ends.
                size_t fit = 1;
                while (p + fit < e && fits(p, fit + 1)) ++fit;
                size_t brk = std::string::npos;
                // The search begins one past the last fitting character, since a blank there is as
                // good a break. "one two three" at width 7 has fit 7 and a blank at index 7,
                // giving "one two" and "three"; at width 6 it goes back to index 3 and the first
                // line is "one".
                for (size_t k = p + fit; k > p; --k)
                    if (s[k] == ' ') {
                        brk = k;
                        break;
                    }
                if (brk == std::string::npos) {  // one word wider than the line: cut it
                    // At width 3 the word "abcdefgh" becomes "abc", "def" and "gh".
                    out.push_back({p, fit});
                    p += fit;
                } else {
                    // Blanks before the break are trimmed from the line and those after it are
                    // skipped, so a run of blanks neither widens a line nor indents the next.
                    size_t len = brk - p;
                    while (len > 0 && s[p + len - 1] == ' ') --len;
                    out.push_back({p, len});
                    p = brk;
                    while (p < e && s[p] == ' ') ++p;
                }
            }
        }
        if (e >= n) break;
        // A carriage return with a line feed counts as one line end, and so does either of them
        // alone.
        e += (s[e] == '\r' && e + 1 < n && s[e + 1] == '\n') ? 2 : 1;
        // A line end that closes the text adds no empty line: "a\n" is one line, while "a\n\nb" is
        // three. An empty text still gives one span of length 0.
        if (e >= n) break;
        i = e;
    }
    return out;
}

// Lines of a text broken to fit a width in pixels.
std::vector<LineSpan> WrapPixelsIn(HDC dc, const std::string& s, int width, bool wrap) {
    // Wrapping is off for a width of zero or less; otherwise nothing would fit and each character
    // would get a line of its own.
    return WrapWith(s, wrap && width > 0, [&](size_t p, size_t n) {
        return w16::gdi::TextWidth(dc, s.data() + p, (int)n) <= width;
    });
}

void DrawLabel(HDC dc, int x, int y, const char* shown, int n, int u, COLORREF ink) {
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, ink);
    w16::gdi::DrawPrefixedText(dc, x, y, shown, n, u);
}

void DrawLabel(HDC dc, int x, int y, const std::string& shown, int u, COLORREF ink) {
    DrawLabel(dc, x, y, shown.data(), (int)shown.size(), u, ink);
}

void PaintButtonPixels(HWND h, Window* w) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    FontScope fs(dc, w->font);
    RECT c = Client(h);
    int cw = c.right, ch = c.bottom;
    COLORREF face = GetSysColor(COLOR_BTNFACE), frame = GetSysColor(COLOR_WINDOWFRAME);
    COLORREF light = RGB(255, 255, 255), shadow = GetSysColor(COLOR_BTNSHADOW);
    COLORREF ink = GetSysColor(EnabledChain(h) ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
    int u = -1;
    std::string label = Printable(StripPrefix(w->text, &u));
    int tw = w16::gdi::TextWidth(dc, label), th = w16::gdi::TextHeight(dc);
    DWORD kind = w->style & kButtonKind;
    if (kind == BS_PUSHBUTTON || kind == BS_DEFPUSHBUTTON) {
        // A black frame with its corners left out (thicker for the default button), a bevel of
        // two pixels inside it, and the label centred; pressed, the bevel sinks and the label
        // moves one pixel down and right.
        w16::gdi::FillArea(dc, c, DialogFace());
        bool def = kind == BS_DEFPUSHBUTTON;
        int f = def ? 2 : 1;
        // One fill leaves out the left and right columns, the other the top and bottom rows. A
        // corner such as (0, 0) lies in neither, and together they cover the rest.
        w16::gdi::FillArea(dc, Rect(1, 0, cw - 1, ch), frame);
        w16::gdi::FillArea(dc, Rect(0, 1, cw, ch - 1), frame);
        RECT in = Rect(f, f, cw - f, ch - f);
        w16::gdi::FillArea(dc, in, face);
        if (w->pressed) {
            w16::gdi::FillArea(dc, Rect(in.left, in.top, in.right, in.top + 1), shadow);
            w16::gdi::FillArea(dc, Rect(in.left, in.top, in.left + 1, in.bottom), shadow);
        } else {
            // Two edges, one inside the other, make the bevel two pixels wide.
            for (int i = 0; i < 2; ++i) {
                RECT e = Rect(in.left + i, in.top + i, in.right - i, in.bottom - i);
                w16::gdi::Edge(dc, e, light, shadow);
            }
        }
        int dx = w->pressed ? 1 : 0;
        // In a button 80 wide a label of 30 starts at 25, and at 26 while pressed. The focus frame
        // is placed from the same values and so moves with the label.
        int tx = (cw - tw) / 2 + dx, ty = (ch - th) / 2 + dx;
        DrawLabel(dc, tx, ty, label, u, ink);
        if (w->focused) w16::gdi::DottedFrame(dc, Rect(tx - 2, ty, tx + tw + 2, ty + th), ink);
    } else if (kind == kGroupBox) {
        w16::gdi::FillArea(dc, c, DialogFace());
        // The frame starts at half the text height, so its top line runs behind the middle of the
        // label. The label is therefore drawn opaque in the dialog's colour, to blank the line out
        // where it stands.
        w16::gdi::FrameBox(dc, Rect(0, th / 2, cw, ch), frame);
        SetBkMode(dc, OPAQUE);
        SetBkColor(dc, DialogFace());
        SetTextColor(dc, ink);
        w16::gdi::DrawPrefixedText(dc, 8, 0, label, u);
    } else {
        // A check box: a 13-pixel square, white, framed, with an X when checked (grey for the
        // third state); a radio button: the same square with a dot. The label follows.
        w16::gdi::FillArea(dc, c, DialogFace());
        bool radio = kind == kRadioButton || kind == kAutoRadioButton;
        int by = (ch - kCheckBox) / 2;
        RECT box = Rect(0, by, kCheckBox, by + kCheckBox);
        // While pressed, the box takes the button's face colour as feedback; the check itself
        // changes on release.
        w16::gdi::FillArea(dc, box, w->pressed ? face : GetSysColor(COLOR_WINDOW));
        if (Look3d()) {
            w16::gdi::Edge(dc, box, shadow, light);
            w16::gdi::Edge(dc, Rect(1, by + 1, kCheckBox - 1, by + kCheckBox - 1), frame, face);
        } else {
            w16::gdi::FrameBox(dc, box, frame);
        }
        COLORREF mark = w->check == 2 ? shadow : ink;
        if (w->check && radio) {
            // The dot covers pixels 4 to 8 both ways, 5 by 5 in the middle of the 13.
            w16::gdi::FillArea(dc, Rect(4, by + 4, kCheckBox - 4, by + kCheckBox - 4), mark);
        } else if (w->check) {
            // Two diagonals over rows 2 to 10 that cross at pixel 6 and leave two pixels clear on
            // each side for the frame or the double edge.
            for (int i = 2; i < kCheckBox - 2; ++i) {
                w16::gdi::SetPixelAt(dc, i, by + i, mark);
                w16::gdi::SetPixelAt(dc, kCheckBox - 1 - i, by + i, mark);
            }
        }
        int tx = kCheckBox + 4, ty = (ch - th) / 2;
        DrawLabel(dc, tx, ty, label, u, ink);
        // The focus frame surrounds the label, not the box, so an empty label gets none; its right
        // side is held within the control.
        if (w->focused && !label.empty())
            w16::gdi::DottedFrame(dc, Rect(tx - 1, ty, std::min(cw, tx + tw + 1), ty + th), ink);
    }
    EndPaint(h, &ps);
}

constexpr int kEditMargin = 1;

// Width of the characters from `from` up to, not including, `to`, in the field's own font. It
// takes its own DC, so it also works outside a paint. For plain text `from` must not lie past the
// end, where substr throws.
int EditWidth(HWND h, Window* w, size_t from, size_t to) {
    if (to <= from) return 0;
    std::string shown =
        (w->style & ES_PASSWORD) ? std::string(to - from, '*') : w->text.substr(from, to - from);
    MeasureDC m(h, w->font);
    return w16::gdi::TextWidth(m.dc, Printable(shown));
}

// The character boundary nearest to x pixels in the client area.
size_t EditIndexAt(HWND h, Window* w, int x) {
    // Starts at the first visible character and passes one once x reaches its middle. With
    // characters 8 wide the first spans 1 to 8: x = 4 gives its index, x = 5 the next. A click
    // past the end gives the text's length.
    size_t i = w->scroll;
    int at = kEditMargin;
    while (i < w->text.size()) {
        int cw = EditWidth(h, w, i, i + 1);
        if (x < at + cw / 2) break;
        at += cw;
        ++i;
    }
    return i;
}

void PaintEditPixels(HWND h, Window* w) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    FontScope fs(dc, w->font);
    RECT c = Client(h);
    bool enabled = EnabledChain(h);
    COLORREF bg = GetSysColor(enabled ? COLOR_WINDOW : COLOR_BTNFACE);
    COLORREF fg = GetSysColor(enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT);
    w16::gdi::FillArea(dc, c, bg);
    int th = w16::gdi::TextHeight(dc);
    // Centres the text in the height, but keeps its top in view when the field is lower than the
    // font.
    int ty = std::max(0, (c.bottom - th) / 2);
    std::string shown = (w->style & ES_PASSWORD) ? std::string(w->text.size(), '*') : Printable(w->text);
    size_t lo = SelLo(w), hi = SelHi(w);
    int x = kEditMargin;
    SetBkMode(dc, OPAQUE);
    // Three runs: before the selection, the selection, after it.
    size_t cuts[4] = {w->scroll, std::clamp(lo, w->scroll, shown.size()),
                      std::clamp(hi, w->scroll, shown.size()), shown.size()};
    // With scroll 2, a selection from 4 to 7 and 10 characters the cuts are 2, 4, 7 and 10.
    // Without a selection the middle run is empty and skipped. Each run starts where the measured
    // width of the one before it ends.
    for (int k = 0; k < 3; ++k) {
        if (cuts[k + 1] <= cuts[k]) continue;
        bool sel = k == 1 && w->focused;
        SetBkColor(dc, sel ? GetSysColor(COLOR_HIGHLIGHT) : bg);
        SetTextColor(dc, sel ? GetSysColor(COLOR_HIGHLIGHTTEXT) : fg);
        std::string run = shown.substr(cuts[k], cuts[k + 1] - cuts[k]);
        TextOut(dc, x, ty, run.c_str(), (int)run.size());
        x += w16::gdi::TextWidth(dc, run);
        if (x >= c.right) break;
    }
    // The caret: a line one pixel wide, as high as the text, where no selection is shown.
    if (w->focused && FocusWindow() == h && lo == hi) {
        // Subtracting the smaller of caret and scroll keeps the unsigned length from wrapping
        // round: it is 0 when the caret lies left of the visible part.
        int cx = kEditMargin +
                 w16::gdi::TextWidth(dc, shown.substr(w->scroll, w->caret - std::min(w->caret, w->scroll)));
        w16::gdi::FillArea(dc, Rect(cx, ty, cx + 1, ty + th), fg);
    }
    UpdateCaret(h, w);
    EndPaint(h, &ps);
}

// Message-box icons, 32 by 32, drawn from circles, a triangle and a character.
void DrawIcon(HDC dc, UINT style) {
    UINT kind = style & 0xF0;
    COLORREF black = RGB(0, 0, 0), white = RGB(255, 255, 255);
    COLORREF fill = kind == MB_ICONSTOP          ? RGB(255, 0, 0)
                    : kind == MB_ICONEXCLAMATION ? RGB(255, 255, 0)
                                                 : white;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            // Distances are taken from 15.5, the middle of 32 pixels, so the shapes come out
            // symmetrical.
            double dx = x - 15.5, dy = y - 15.5;
            bool in, edge;
            if (kind == MB_ICONEXCLAMATION) {
                // A triangle standing on its base.
                double half = (y - 1) / 2.0;
                in = y >= 1 && y < 31 && std::abs(dx) <= half;
                // The triangle's half width grows by half a pixel per row, up to 14.5 in row 30.
                // The base row and the outer pixels of the slanted sides are black.
                edge = in && (y == 30 || std::abs(dx) > half - 1.5);
            } else {
                double d = dx * dx + dy * dy;
                in = d <= 15.5 * 15.5;
                // The black ring lies between the radii 14 and 15.5.
                edge = in && d > 14 * 14;
            }
            if (in) w16::gdi::SetPixelAt(dc, x, y, edge ? black : fill);
        }
    if (kind == MB_ICONSTOP) {
        for (int i = 9; i < 23; ++i)
            for (int t = 0; t < 3; ++t) {
                // Two white strokes, three pixels wide, cross over rows 9 to 22. This icon has no
                // character, so it returns before a font is made.
                w16::gdi::SetPixelAt(dc, i + t - 1, i, white);
                w16::gdi::SetPixelAt(dc, 31 - i + t - 1, i, white);
            }
        return;
    }
    const char* mark = kind == MB_ICONQUESTION ? "?" : kind == MB_ICONEXCLAMATION ? "!" : "i";
    LOGFONT lf{};
    // A negative height asks for the height of the characters themselves, without the font's
    // internal leading.
    lf.lfHeight = -13;
    lf.lfWeight = 700;
    HFONT f = CreateFontIndirect(&lf);
    HGDIOBJ old = SelectObject(dc, f);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, kind == MB_ICONEXCLAMATION ? black : RGB(0, 0, 128));
    SetTextAlign(dc, TA_CENTER);
    int th = w16::gdi::TextHeight(dc);
    // In the triangle the character stands on the base, its lower end at row 30; in the circle it
    // is centred.
    int y = kind == MB_ICONEXCLAMATION ? 30 - th : (32 - th) / 2;
    // Twice, a pixel apart, for a heavier stroke.
    TextOut(dc, 16, y, mark, 1);
    TextOut(dc, 17, y, mark, 1);
    SetTextAlign(dc, TA_LEFT);
    // The font must leave the DC before it is deleted, as a selected object may not be deleted.
    if (old) SelectObject(dc, old);
    DeleteObject(f);
}

void PaintStaticPixels(HWND h, Window* w) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    FontScope fs(dc, w->font);
    RECT c = Client(h);
    w16::gdi::FillArea(dc, c, DialogFace());
    DWORD kind = w->style & 0x0F;
    Window* p = Find(w->parent);
    if (kind == kStaticIcon) {
        // The icon is chosen by the style kept in the parent dialog; without such a parent the
        // area stays empty.
        if (p && p->dlg) DrawIcon(dc, p->dlg->boxStyle);
        EndPaint(h, &ps);
        return;
    }
    int u = -1;
    std::string shown = (w->style & SS_NOPREFIX) ? w->text : StripPrefix(w->text, &u);
    bool wrap = kind != kStaticNoWrap && kind != kStaticSimple;
    // At least 1, because the loop below multiplies by it to find out when the rows have passed
    // the bottom.
    int th = std::max(1, w16::gdi::TextHeight(dc));
    // A text of one line is measured once: it is its only line when it fits or is not
    // wrapped. Lines are measured and drawn from the text itself (the fonts show control
    // characters as blanks).
    const bool oneLine = OneLine(shown);
    int wholeWidth = oneLine ? w16::gdi::TextWidth(dc, shown) : -1;
    std::vector<LineSpan> spans;
    if (oneLine && (!wrap || c.right <= 0 || wholeWidth <= c.right))
        spans = {LineSpan{0, shown.size()}};
    else
        spans = WrapPixelsIn(dc, shown, c.right, wrap);
    size_t first = w->scrollMarks ? std::min(w->scroll, spans.size()) : 0;
    COLORREF ink = GetSysColor(EnabledChain(h) ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT);
    // A row is drawn when its top lies inside the control, so the last one may be cut by the lower
    // edge. Unlike the grid, this adds neither an ellipsis nor scroll marks.
    for (size_t i = first; i < spans.size() && (int)(i - first) * th < c.bottom; ++i) {
        LineSpan s = spans[i];
        const char* line = shown.data() + s.start;
        int lw = (oneLine && s.len == shown.size()) ? wholeWidth : w16::gdi::TextWidth(dc, line, (int)s.len);
        int x = kind == SS_CENTER ? (c.right - lw) / 2 : kind == SS_RIGHT ? c.right - lw : 0;
        int ul = (u >= 0 && (size_t)u >= s.start && (size_t)u < s.start + s.len) ? u - (int)s.start : -1;
        DrawLabel(dc, x, (int)(i - first) * th, line, (int)s.len, ul, ink);
    }
    EndPaint(h, &ps);
}

}  // namespace

// The DC must already hold the font that the text will be drawn in, as the breaks follow from its
// widths.
std::vector<LineSpan> WrapPixels(HDC dc, const std::string& text, int width, bool wrap) {
    return WrapPixelsIn(dc, text, width, wrap);
}

// ---- Texts with & prefixes ----

std::string StripPrefix(const std::string& text, int* underline) {
    std::string out;
    int u = -1;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            out += text[i];
            continue;
        }
        if (i + 1 >= text.size()) break;  // a lone & at the end shows nothing
        // The first single & sets the underline, as a position in the output: "&&A&B" gives "&AB"
        // with the underline at 2. Later ones are removed without effect.
        if (text[i + 1] != '&' && u < 0) u = (int)out.size();
        // Takes the character after the & as it is, which also turns && into one &.
        out += text[++i];
    }
    if (underline) *underline = u;
    return out;
}

int MnemonicOf(const std::string& text) {
    // Stopping one short of the end ignores a lone & there, as StripPrefix does, and lets an empty
    // text return 0.
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '&') continue;
        // Both characters of a pair are passed over; otherwise the second & would be taken for a
        // prefix.
        if (text[i + 1] == '&') {
            ++i;
            continue;
        }
        // The character is returned in the case it was written in, so "E&xit" gives 'x'.
        return (unsigned char)text[i + 1];
    }
    return 0;
}

std::vector<LineSpan> WrapSpans(const std::string& s, int width, bool wrap) {
    // On the grid each character is one column, so the length alone decides.
    return WrapWith(s, wrap && width > 0, [&](size_t, size_t n) { return n <= (size_t)width; });
}

std::string FitText(const std::string& text, int width) {
    if (width <= 0) return std::string();
    if (text.size() <= (size_t)width) return text;
    // Ten characters at width 6 become five and the ellipsis; at width 1 the ellipsis alone is
    // left.
    std::string out(text, 0, (size_t)width - 1);
    out.push_back(kEllipsis);
    return out;
}

std::vector<std::string> WrapLines(const std::string& text, int width, bool wrap) {
    std::vector<std::string> out;
    for (auto& s : WrapSpans(text, width, wrap)) out.push_back(text.substr(s.start, s.len));
    return out;
}

void PressButton(HWND h) { ButtonClicked(h); }

Caret& CurrentCaret() {
    // One record for the whole program, so at most one field has a caret at a time.
    static Caret c;
    return c;
}

bool CaretToShow(int* x, int* y) {
    const Caret& k = CurrentCaret();
    // The record may outlast its owner or the owner's focus, so these are checked at the time of
    // asking. On false x and y are left unwritten.
    if (!(k.shown && FindLive(k.owner) && IsWindowVisible(k.owner) && FocusWindow() == k.owner)) return false;
    *x = k.x;
    *y = k.y;
    return true;
}

// ---- Window procedures ----

LRESULT ButtonWndProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    Window* w = Find(h);
    if (!w) return 0;
    DWORD kind = w->style & kButtonKind;
    switch (msg) {
        // These answers tell the dialog code how to treat the control, for instance which push
        // button can take over the default role.
        case WM_GETDLGCODE:
            if (kind == BS_PUSHBUTTON) return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
            if (kind == BS_DEFPUSHBUTTON) return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
            if (kind == kRadioButton || kind == kAutoRadioButton) return DLGC_BUTTON | DLGC_RADIOBUTTON;
            if (kind == kGroupBox) return DLGC_STATIC;
            return DLGC_BUTTON;
        case WM_PAINT: PaintButton(h, w); return 0;
        // Erasing is reported as done because the painters fill the whole client area themselves.
        case WM_ERASEBKGND: return 1;
        case WM_LBUTTONDOWN:
            SetFocus(h);
            // Changing the focus sends messages whose handlers may destroy the window, so it is
            // looked up again before use.
            if ((w = Find(h))) {
                w->pressed = true;
                InvalidateWindow(w, nullptr, true);
            }
            return 0;
        case WM_LBUTTONUP:
        case WM_KEYUP:
            if (msg == WM_KEYUP && wp != VK_SPACE) return 0;
            // A release counts as a click just when the button is still pressed. The state is
            // cleared and invalidated first, since the parent's handler may destroy the window
            // during ButtonClicked.
            if (w->pressed) {
                w->pressed = false;
                InvalidateWindow(w, nullptr, true);
                ButtonClicked(h);
            }
            return 0;
        case WM_KEYDOWN:
            // The repeats of a held key find the button already pressed and cause no repaint.
            if (wp == VK_SPACE && !w->pressed) {
                w->pressed = true;
                InvalidateWindow(w, nullptr, true);
            }
            return 0;
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            w->focused = msg == WM_SETFOCUS;
            // Losing the focus cancels a press, so a release that comes afterwards does not click.
            if (!w->focused) w->pressed = false;
            InvalidateWindow(w, nullptr, true);
            return 0;
        case WM_ENABLE: InvalidateWindow(w, nullptr, true); return 0;
        case BM_GETCHECK: return w->check;
        case BM_SETCHECK:
            // Push buttons ignore a check state. For the other kinds a value above 2 is stored as
            // 1, and setting the present value again does not repaint.
            if (kind != BS_PUSHBUTTON && kind != BS_DEFPUSHBUTTON && w->check != (int)wp) {
                w->check = (int)(wp > 2 ? 1 : wp);
                InvalidateWindow(w, nullptr, true);
            }
            return 0;
        // The check state is in the low bits, 4 stands for pressed and 8 for the focus: checked
        // and focused without a press gives 9.
        case BM_GETSTATE: return w->check | (w->pressed ? 4 : 0) | (w->focused ? 8 : 0);
        case BM_SETSTATE:
            w->pressed = wp != 0;
            InvalidateWindow(w, nullptr, true);
            return 0;
        case BM_SETSTYLE:
            // Replaces just the low byte, which holds the kind, and keeps the higher style bits.
            // The kind is read from the style on each message, so the next one already acts on the
            // new kind.
            w->style = (w->style & ~0xFFu) | (wp & 0xFFu);
            if (LOWORD(lp)) InvalidateWindow(w, nullptr, true);
            return 0;
        default: return DefWindowProc(h, msg, wp, lp);
    }
}

LRESULT EditWndProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    Window* w = Find(h);
    if (!w) return 0;
    switch (msg) {
        case WM_GETDLGCODE: return DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
        case WM_PAINT: PaintEdit(h, w); return 0;
        case WM_ERASEBKGND: return 1;
        case WM_SETTEXT: {
            // The default procedure handles the text first; the window is then looked up again,
            // and caret, anchor and scroll go back to the start because they referred to the old
            // text.
            LRESULT r = DefWindowProc(h, msg, wp, lp);
            if ((w = Find(h))) {
                w->caret = w->anchor = w->scroll = 0;
                EnsureVisible(h, w);
            }
            return r;
        }
        // Zero means 65535. The limit is tested when a character is typed; text already there is
        // not shortened.
        case EM_LIMITTEXT: w->limit = wp ? wp : 0xFFFF; return 0;
        case EM_GETSEL: return MAKELONG(SelLo(w), SelHi(w));
        case EM_SETSEL: {
            size_t n = w->text.size();
            // The low word becomes the anchor and the high word the caret, each cut to the length
            // of the text: 0 and 0xFFFF select all of a 5-character text as 0 to 5.
            size_t a = LOWORD(lp), b = HIWORD(lp);
            w->anchor = a > n ? n : a;
            w->caret = b > n ? n : b;
            EnsureVisible(h, w);
            return 0;
        }
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            w->focused = msg == WM_SETFOCUS;
            // Repaints, as the highlight depends on the focus, and sets or clears the caret
            // record.
            EnsureVisible(h, w);
            return 0;
        case WM_ENABLE: InvalidateWindow(w, nullptr, true); return 0;
        case WM_LBUTTONDOWN: {
            SetFocus(h);
            if (!(w = Find(h))) return 0;
            // Read as signed, so a position left of the field stays negative and does not become a
            // large column.
            int x = (int16_t)LOWORD(lp);
            // On the grid the index is the column plus scroll: column 3 at scroll 5 is 8, or the
            // end of a shorter text. Caret and anchor are set together, so a click drops the
            // selection.
            w->caret = w->anchor = w16::gdi::PixelDevice()
                                       ? EditIndexAt(h, w, x)
                                       : std::min(w->text.size(), w->scroll + (size_t)std::max(0, x));
            EnsureVisible(h, w);
            return 0;
        }
        case WM_CHAR: TypeChar(h, w, (unsigned char)wp); return 0;
        // Deleting forward and moving are done here on the key press; Backspace and text come as
        // WM_CHAR.
        case WM_KEYDOWN: EditKey(h, w, wp); return 0;
        default: return DefWindowProc(h, msg, wp, lp);
    }
}

LRESULT StaticWndProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    Window* w = Find(h);
    if (!w) return 0;
    switch (msg) {
        case WM_GETDLGCODE: return DLGC_STATIC;
        case WM_PAINT: PaintStatic(h, w); return 0;
        case WM_ERASEBKGND: return 1;
        case WM_ENABLE: InvalidateWindow(w, nullptr, true); return 0;
        default: return DefWindowProc(h, msg, wp, lp);
    }
}

}  // namespace w16::user
