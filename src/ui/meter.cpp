// The progress meter: a bar filled from the left in proportion to a position within a range,
// with "Unzipping" and the current file's name centred across it, inverted where the bar has
// passed.
#include "extract/extract.h"
#include "ui/ui.h"
#include "ui/ui_private.h"

namespace {

const char kMeterClass[] = "Meter";
const char kDisplay[] = "DISPLAY";
const char kMeterFace[] = "Helv";
const char kSample[] = "X";

// Window words: the range at 0, the position at 2.
const int kRangeWord = 0;
const int kPosWord = 2;
const WORD kMeterTextSize = 100;

void RepaintNow(HWND w) {
    InvalidateRect(w, nullptr, FALSE);
    UpdateWindow(w);
}

// The text's origin: centred across, a quarter of the spare height below the top.
void TextOrigin(HDC dc, WORD width, WORD height, WORD* x, WORD* y) {
    WORD h = HIWORD(GetTextExtent(dc, kSample, 1));
    *x = (WORD)(width / 2);
    *y = (WORD)((WORD)(height - h) >> 2);
}

// Sets the text colour to the background colour and the background to the replaced text
// colour.
void SwapColours(HDC dc) {
    COLORREF replaced = SetTextColor(dc, GetBkColor(dc));
    SetBkColor(dc, replaced);
}

void Paint(HWND w) {
    WORD range = (WORD)SendMessage(w, MTR_GETRANGE, 0, 0);
    WORD pos = (WORD)SendMessage(w, MTR_GETPOS, 0, 0);
    if (range == 0) {
        range = 1;
        pos = 0;
    }
    // The entry's name may be long: format in a full-size scratch, keep what fits.
    char scratch[WSPRINTF_LIMIT];
    FormatUnzipping(scratch);
    char text[kMeterTextSize];
    lstrcpyn(text, scratch, sizeof text);
    UINT count = (UINT)lstrlen(text);

    PAINTSTRUCT ps;
    HDC dc = BeginPaint(w, &ps);
    HFONT before = SelectMeterFont(dc, 0, TRUE);
    SetBkColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
    SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHT));
    SetTextAlign(dc, TA_CENTER);
    SwapColours(dc);

    RECT client;
    GetClientRect(w, &client);
    WORD width = (WORD)client.right;
    WORD height = (WORD)client.bottom;
    WORD doneRight = (WORD)((DWORD)pos * width / range);
    RECT done;
    SetRect(&done, 0, 0, (int16_t)doneRight, (int16_t)height);

    WORD x, y;
    TextOrigin(dc, width, height, &x, &y);
    ExtTextOut(dc, x, y, ETO_OPAQUE | ETO_CLIPPED, &done, text, count, nullptr);

    RECT rest;
    SetRect(&rest, done.right, 0, (int16_t)width, (int16_t)height);
    SwapColours(dc);
    TextOrigin(dc, width, height, &x, &y);
    ExtTextOut(dc, x, y, ETO_OPAQUE | ETO_CLIPPED, &rest, text, count, nullptr);

    SelectMeterFont(dc, before, FALSE);
    EndPaint(w, &ps);
}

}  // namespace

ATOM RegisterMeterClass(HINSTANCE inst) {
    WNDCLASS wc{};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = MeterWndProc;
    wc.cbClsExtra = 0;
    wc.cbWndExtra = 4;
    wc.hInstance = inst;
    wc.hIcon = 0;
    wc.hCursor = LoadCursor(0, IDC_ARROW);
    wc.hbrBackground = 0;
    wc.lpszMenuName = nullptr;
    wc.lpszClassName = kMeterClass;
    return RegisterClass(&wc);
}

LRESULT MeterWndProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_CREATE:
            SendMessage(w, MTR_SETRANGE, 100, 0);
            SendMessage(w, MTR_SETPOS, 50, 0);
            return 0;
        case WM_GETDLGCODE: return DLGC_STATIC;
        case WM_PAINT: Paint(w); return 0;
        case MTR_SETRANGE:
            SetWindowWord(w, kRangeWord, wp);
            RepaintNow(w);
            return 0;
        case MTR_GETRANGE: return GetWindowWord(w, kRangeWord);
        case MTR_SETPOS:
            SetWindowWord(w, kPosWord, wp);
            RepaintNow(w);
            return 0;
        case MTR_GETPOS: return GetWindowWord(w, kPosWord);
        default: return DefWindowProc(w, msg, wp, lp);
    }
}

HFONT SelectMeterFont(HDC dc, HFONT font, BOOL create) {
    if (!create) {
        if (font) {
            HGDIOBJ out = SelectObject(dc, font);
            if (out) DeleteObject(out);
        }
        return 0;
    }
    HDC display = CreateDC(kDisplay, nullptr, nullptr, nullptr);
    LOGFONT lf{};
    lstrcpyn(lf.lfFaceName, kMeterFace, LF_FACESIZE);
    lf.lfHeight = (int16_t)((int16_t)(GetDeviceCaps(display, LOGPIXELSY) * 6) / -72);
    HFONT meterFont = CreateFontIndirect(&lf);
    if (display) DeleteDC(display);
    if (!meterFont) return 0;
    HFONT before = (HFONT)SelectObject(dc, meterFont);
    // A font that could not be selected would be lost with every paint: delete it now.
    if (!before) DeleteObject(meterFont);
    return before;
}
