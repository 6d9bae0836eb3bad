// The standard controls as window procedures of built-in classes: static text, buttons
// (push, default push, check boxes) and the single-line edit field.
#include <algorithm>
#include <cstring>

#include "platform/user/user_internal.h"

namespace w16::user {

namespace {

constexpr DWORD kButtonKind = 0x0F;
constexpr DWORD kRadioButton = 0x04;
constexpr DWORD kAutoRadioButton = 0x09;
constexpr DWORD kGroupBox = 0x07;
constexpr DWORD kAutoThreeState = 0x06;
constexpr DWORD kStaticNoWrap = 0x0C;
constexpr DWORD kStaticSimple = 0x0B;

HBRUSH SysBrush(int index) { return (HBRUSH)(index + 1); }

RECT Client(HWND h) {
    RECT r;
    GetClientRect(h, &r);
    return r;
}

std::string Printable(std::string s) {
    for (char& c : s)
        if ((unsigned char)c < 0x20) c = ' ';
    return s;
}

// The underlined character of a label as shown: none when the cut took it away.
int Underlined(int u, const std::string& shown, const std::string& label) {
    if (u < 0 || shown.empty()) return -1;
    size_t kept = shown.size() < label.size() ? shown.size() - 1 : shown.size();
    return (size_t)u < kept ? u : -1;
}

// ---- Buttons ----

void PaintButton(HWND h, Window* w) {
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
            int room = std::max(0, cw - 2);
            std::string shown = FitText(label, room);
            if (w->focused || w->pressed) {
                highlight(true);
                RECT inner{1, (int16_t)row, (int16_t)(1 + room), (int16_t)(row + 1)};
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
            std::string shown = FitText(label, cw - 4);
            highlight(w->focused);
            w16::gdi::DrawPrefixedText(dc, 4, row, shown, Underlined(u, shown, label));
        }
    }
    EndPaint(h, &ps);
}

void ButtonClicked(HWND h) {
    Window* w = Find(h);
    if (!w) return;
    DWORD kind = w->style & kButtonKind;
    if (kind == BS_AUTOCHECKBOX) w->check = w->check ? 0 : 1;
    if (kind == kAutoThreeState) w->check = (w->check + 1) % 3;
    if (kind == kAutoRadioButton) w->check = 1;
    InvalidateWindow(w, nullptr, true);
    HWND parent = w->parent;
    WORD id = w->id;
    Send(parent, WM_COMMAND, id, MAKELONG(h, BN_CLICKED));
}

// ---- Edit fields ----

size_t SelLo(const Window* w) { return std::min(w->caret, w->anchor); }
size_t SelHi(const Window* w) { return std::max(w->caret, w->anchor); }

void UpdateCaret(HWND h, Window* w) {
    Caret& c = CurrentCaret();
    if (w->focused && FocusWindow() == h) {
        RECT s = ClientRectScreen(w);
        int x = s.left + (int)(w->caret - w->scroll);
        if (x >= s.right) x = s.right - 1;
        c = Caret{s.right > s.left && s.bottom > s.top, x, s.top, h};
    } else if (c.owner == h) {
        c = Caret{};
    }
}

void EnsureVisible(HWND h, Window* w) {
    int cw = Client(h).right;
    w->caret = std::min(w->caret, w->text.size());
    w->anchor = std::min(w->anchor, w->text.size());
    if (!(w->style & ES_AUTOHSCROLL) || cw <= 0) {
        w->scroll = 0;
    } else {
        if (w->caret < w->scroll) w->scroll = w->caret;
        if (w->caret >= w->scroll + (size_t)cw) w->scroll = w->caret - (size_t)cw + 1;
    }
    InvalidateWindow(w, nullptr, true);
    UpdateCaret(h, w);
}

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
            w->text.erase(w->caret - 1, 1);
            w->caret = w->anchor = w->caret - 1;
        }
        EnsureVisible(h, w);
        return;
    }
    if (c < 0x20 || c == 0x7F) return;
    std::string saved = w->text;
    size_t savedCaret = w->caret, savedAnchor = w->anchor;
    DeleteSelection(w);
    int cw = Client(h).right;
    bool full = w->text.size() >= w->limit ||
                (!(w->style & ES_AUTOHSCROLL) && (int)w->text.size() >= std::max(0, cw));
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
    bool extend = GetKeyState(VK_SHIFT) < 0;
    size_t n = w->text.size();
    switch (vk) {
        case VK_DELETE:
            if (!DeleteSelection(w) && w->caret < n) w->text.erase(w->caret, 1);
            w->anchor = w->caret;
            break;
        case VK_HOME: w->caret = 0; break;
        case VK_END: w->caret = n; break;
        case VK_LEFT:
        case VK_UP:
            if (w->caret > 0) --w->caret;
            break;
        case VK_RIGHT:
        case VK_DOWN:
            if (w->caret < n) ++w->caret;
            break;
        default: return;
    }
    if (vk != VK_DELETE && !extend) w->anchor = w->caret;
    EnsureVisible(h, w);
}

void PaintEdit(HWND h, Window* w) {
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
        std::string shown = (w->style & ES_PASSWORD) ? std::string(w->text.size(), '*') : Printable(w->text);
        size_t lo = SelLo(w), hi = SelHi(w);
        for (size_t i = w->scroll; i < shown.size() && (int)(i - w->scroll) < cw; ++i) {
            bool sel = w->focused && i >= lo && i < hi;
            SetBkColor(dc, sel ? GetSysColor(COLOR_HIGHLIGHT) : bg);
            SetTextColor(dc, sel ? GetSysColor(COLOR_HIGHLIGHTTEXT) : fg);
            TextOut(dc, (int)(i - w->scroll), 0, &shown[i], 1);
        }
    }
    UpdateCaret(h, w);
    EndPaint(h, &ps);
}

// ---- Static text ----

void PaintStatic(HWND h, Window* w) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    RECT c = Client(h);
    FillRect(dc, &c, SysBrush(COLOR_BTNFACE));
    SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
    SetTextColor(dc, GetSysColor(EnabledChain(h) ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
    int u = -1;
    std::string shown = (w->style & SS_NOPREFIX) ? w->text : StripPrefix(w->text, &u);
    DWORD kind = w->style & 0x0F;
    bool wrap = kind != kStaticNoWrap && kind != kStaticSimple;
    int cw = w->scrollMarks ? std::max(0, c.right - 2) : c.right;
    int rows = c.bottom;
    auto spans = WrapSpans(shown, cw, wrap);
    size_t first = w->scrollMarks ? std::min(w->scroll, spans.size()) : 0;
    for (int row = 0; row < rows && first + (size_t)row < spans.size(); ++row) {
        LineSpan s = spans[first + (size_t)row];
        // The last row that has room shows that the text goes on when it does not fit;
        // so does a line wider than the control.
        bool more = !w->scrollMarks && row == rows - 1 && first + (size_t)row + 1 < spans.size();
        std::string line = Printable(shown.substr(s.start, s.len));
        if (more) {
            line = FitText(line, std::max(0, cw - 1));
            if (line.empty() || line.back() != kEllipsis) line += kEllipsis;
        } else {
            line = FitText(line, cw);
        }
        int x = 0;
        if (kind == SS_CENTER) x = (cw - (int)line.size()) / 2;
        if (kind == SS_RIGHT) x = cw - (int)line.size();
        size_t kept = line.size() - (!line.empty() && line.back() == kEllipsis ? 1 : 0);
        int ul = (u >= 0 && (size_t)u >= s.start && (size_t)u < s.start + kept) ? u - (int)s.start : -1;
        w16::gdi::DrawPrefixedText(dc, x, row, line, ul);
    }
    if (w->scrollMarks && c.right >= 1 && rows > 0) {
        if (first > 0) TextOut(dc, c.right - 1, 0, "^", 1);
        if (first + (size_t)rows < spans.size()) TextOut(dc, c.right - 1, rows - 1, "v", 1);
    }
    EndPaint(h, &ps);
}

}  // namespace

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
        if (text[i + 1] != '&' && u < 0) u = (int)out.size();
        out += text[++i];
    }
    if (underline) *underline = u;
    return out;
}

int MnemonicOf(const std::string& text) {
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '&') continue;
        if (text[i + 1] == '&') {
            ++i;
            continue;
        }
        return (unsigned char)text[i + 1];
    }
    return 0;
}

std::vector<LineSpan> WrapSpans(const std::string& s, int width, bool wrap) {
    std::vector<LineSpan> out;
    size_t n = s.size(), i = 0;
    for (;;) {
        size_t e = i;
        while (e < n && s[e] != '\n' && s[e] != '\r') ++e;
        size_t p = i;
        if (!wrap || width <= 0 || e - p <= (size_t)width) {
            out.push_back({p, e - p});
        } else {
            while (p < e) {
                if (e - p <= (size_t)width) {
                    out.push_back({p, e - p});
                    break;
                }
                size_t brk = std::string::npos;
                for (size_t k = p + (size_t)width; k > p; --k)
                    if (s[k] == ' ') {
                        brk = k;
                        break;
                    }
                if (brk == std::string::npos) {  // one word wider than the line: cut it
                    out.push_back({p, (size_t)width});
                    p += (size_t)width;
                } else {
                    size_t len = brk - p;
                    while (len > 0 && s[p + len - 1] == ' ') --len;
                    out.push_back({p, len});
                    p = brk;
                    while (p < e && s[p] == ' ') ++p;
                }
            }
        }
        if (e >= n) break;
        e += (s[e] == '\r' && e + 1 < n && s[e + 1] == '\n') ? 2 : 1;
        if (e >= n) break;
        i = e;
    }
    return out;
}

std::string FitText(const std::string& text, int width) {
    if (width <= 0) return std::string();
    if (text.size() <= (size_t)width) return text;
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
    static Caret c;
    return c;
}

bool CaretToShow(int* x, int* y) {
    const Caret& k = CurrentCaret();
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
        case WM_GETDLGCODE:
            if (kind == BS_PUSHBUTTON) return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
            if (kind == BS_DEFPUSHBUTTON) return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
            if (kind == kRadioButton || kind == kAutoRadioButton) return DLGC_BUTTON | DLGC_RADIOBUTTON;
            if (kind == kGroupBox) return DLGC_STATIC;
            return DLGC_BUTTON;
        case WM_PAINT: PaintButton(h, w); return 0;
        case WM_ERASEBKGND: return 1;
        case WM_LBUTTONDOWN:
            SetFocus(h);
            if ((w = Find(h))) {
                w->pressed = true;
                InvalidateWindow(w, nullptr, true);
            }
            return 0;
        case WM_LBUTTONUP:
        case WM_KEYUP:
            if (msg == WM_KEYUP && wp != VK_SPACE) return 0;
            if (w->pressed) {
                w->pressed = false;
                InvalidateWindow(w, nullptr, true);
                ButtonClicked(h);
            }
            return 0;
        case WM_KEYDOWN:
            if (wp == VK_SPACE && !w->pressed) {
                w->pressed = true;
                InvalidateWindow(w, nullptr, true);
            }
            return 0;
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            w->focused = msg == WM_SETFOCUS;
            if (!w->focused) w->pressed = false;
            InvalidateWindow(w, nullptr, true);
            return 0;
        case WM_ENABLE: InvalidateWindow(w, nullptr, true); return 0;
        case BM_GETCHECK: return w->check;
        case BM_SETCHECK:
            if (kind != BS_PUSHBUTTON && kind != BS_DEFPUSHBUTTON && w->check != (int)wp) {
                w->check = (int)(wp > 2 ? 1 : wp);
                InvalidateWindow(w, nullptr, true);
            }
            return 0;
        case BM_GETSTATE: return w->check | (w->pressed ? 4 : 0) | (w->focused ? 8 : 0);
        case BM_SETSTATE:
            w->pressed = wp != 0;
            InvalidateWindow(w, nullptr, true);
            return 0;
        case BM_SETSTYLE:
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
            LRESULT r = DefWindowProc(h, msg, wp, lp);
            if ((w = Find(h))) {
                w->caret = w->anchor = w->scroll = 0;
                EnsureVisible(h, w);
            }
            return r;
        }
        case EM_LIMITTEXT: w->limit = wp ? wp : 0xFFFF; return 0;
        case EM_GETSEL: return MAKELONG(SelLo(w), SelHi(w));
        case EM_SETSEL: {
            size_t n = w->text.size();
            size_t a = LOWORD(lp), b = HIWORD(lp);
            w->anchor = a > n ? n : a;
            w->caret = b > n ? n : b;
            EnsureVisible(h, w);
            return 0;
        }
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            w->focused = msg == WM_SETFOCUS;
            EnsureVisible(h, w);
            return 0;
        case WM_ENABLE: InvalidateWindow(w, nullptr, true); return 0;
        case WM_LBUTTONDOWN: {
            SetFocus(h);
            if (!(w = Find(h))) return 0;
            int x = (int16_t)LOWORD(lp);
            w->caret = w->anchor = std::min(w->text.size(), w->scroll + (size_t)std::max(0, x));
            EnsureVisible(h, w);
            return 0;
        }
        case WM_CHAR: TypeChar(h, w, (unsigned char)wp); return 0;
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
