// Temporary minimal USER and GDI so that the other areas can link while the window system
// is being built. Every function does the least that keeps a caller going; MessageBox
// already logs its line and answers as Escape would.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/machine.h"
#include "platform/win16.h"

namespace {
// Answers the USER and GDI calls with fixed values and keeps no windows, messages or drawings. The
// only state is a clock, moved by AdvanceClock, and a Shift flag, set by SetShiftDown and read by
// GetKeyState. Window handles come out as 0, while registering a class or creating a font, brush
// or device context gives 1, so those steps look successful to the caller. MessageBox does the
// most: it writes one line to stderr, with its texts made printable by Quote, and returns an
// answer chosen from the button set.
DWORD g_clock = 0;
bool g_shift = false;

std::string Quote(const char* s) {
    std::string out;
    // Null is read as an empty string. The bytes must be unsigned: as signed values, those from
    // 0x80 up would be below 0x20 and be escaped, whereas here they pass through unchanged.
    for (const unsigned char* p = (const unsigned char*)(s ? s : ""); *p; ++p) {
        if (*p == '\\') out += "\\\\";
        else if (*p == '"') out += "\\\"";
        else if (*p == '\n') out += "\\n";
        else if (*p == '\r') out += "\\r";
        else if (*p < 0x20) {
            // An escape is four characters and a terminator, such as \x09 for a tab, so it fits.
            char b[8];
            snprintf(b, sizeof b, "\\x%02X", *p);
            out += b;
        } else out += (char)*p;
    }
    return out;
}
}  // namespace

BOOL InitApp(HINSTANCE) { return TRUE; }

ATOM RegisterClass(const WNDCLASS*) { return 1; }
BOOL UnregisterClass(LPCSTR, HINSTANCE) { return TRUE; }
HWND CreateWindow(LPCSTR, LPCSTR, DWORD, int, int, int, int, HWND, HMENU, HINSTANCE, void*) { return 0; }
BOOL DestroyWindow(HWND) { return FALSE; }
BOOL IsWindow(HWND) { return FALSE; }
HWND GetParent(HWND) { return 0; }
HWND GetDlgItem(HWND, int) { return 0; }
int GetDlgCtrlID(HWND) { return 0; }
BOOL ShowWindow(HWND, int) { return FALSE; }
BOOL IsWindowVisible(HWND) { return FALSE; }
BOOL EnableWindow(HWND, BOOL) { return FALSE; }
BOOL IsWindowEnabled(HWND) { return FALSE; }
void SetWindowText(HWND, LPCSTR) {}
int GetWindowText(HWND, LPSTR buf, int size) {
    // Needs room for at least the terminator; with size 0 the buffer is not touched.
    if (buf && size > 0) buf[0] = 0;
    return 0;
}
int GetWindowTextLength(HWND) { return 0; }
void GetWindowRect(HWND, RECT* r) { if (r) *r = RECT{0, 0, 0, 0}; }
void GetClientRect(HWND, RECT* r) { if (r) *r = RECT{0, 0, 0, 0}; }
BOOL SetWindowPos(HWND, HWND, int, int, int, int, UINT) { return FALSE; }
void MoveWindow(HWND, int, int, int, int, BOOL) {}
// A screen of 80 by 25 cells; every other metric is 0.
int GetSystemMetrics(int index) { return index == SM_CXSCREEN ? 80 : index == SM_CYSCREEN ? 25 : 0; }
HWND GetLastActivePopup(HWND w) { return w; }
int16_t GetKeyState(int vk) { return (vk == VK_SHIFT && g_shift) ? (int16_t)0x8000 : 0; }
HCURSOR SetCursor(HCURSOR) { return 0; }
HCURSOR LoadCursor(HINSTANCE, LPCSTR) { return 1; }
LRESULT DefWindowProc(HWND, UINT, WPARAM, LPARAM) { return 0; }
WORD GetWindowWord(HWND, int) { return 0; }
WORD SetWindowWord(HWND, int, WORD) { return 0; }
LONG GetWindowLong(HWND, int) { return 0; }
LONG SetWindowLong(HWND, int, LONG) { return 0; }
HWND SetFocus(HWND) { return 0; }
HWND GetFocus() { return 0; }
HWND GetActiveWindow() { return 0; }
BOOL PostMessage(HWND, UINT, WPARAM, LPARAM) { return FALSE; }
LRESULT SendMessage(HWND, UINT, WPARAM, LPARAM) { return 0; }
BOOL PeekMessage(MSG*, HWND, UINT, UINT, UINT) { return FALSE; }
BOOL GetMessage(MSG* m, HWND, UINT, UINT) {
    // WM_QUIT with FALSE ends the caller's message loop on its first turn; TRUE would keep it
    // spinning, as nothing here waits.
    if (m) *m = MSG{0, WM_QUIT, 0, 0, 0, {0, 0}};
    return FALSE;
}
BOOL TranslateMessage(const MSG*) { return FALSE; }
LRESULT DispatchMessage(const MSG*) { return 0; }
void PostQuitMessage(int) {}
void InvalidateRect(HWND, const RECT*, BOOL) {}
void ValidateRect(HWND, const RECT*) {}
void UpdateWindow(HWND) {}
HDC BeginPaint(HWND, PAINTSTRUCT* ps) {
    // Cleared so that the caller finds an empty paint rectangle and not stray memory.
    if (ps) memset(ps, 0, sizeof *ps);
    return 0;
}
void EndPaint(HWND, const PAINTSTRUCT*) {}
HDC GetDC(HWND) { return 0; }
int ReleaseDC(HWND, HDC) { return 0; }
UINT SetTimer(HWND, UINT, UINT, TIMERPROC) { return 0; }
BOOL KillTimer(HWND, UINT) { return FALSE; }
// -1 is the API's failure value; the dialog procedure is not called.
int DialogBoxIndirect(HINSTANCE, HGLOBAL, HWND, DLGPROC) { return -1; }
void EndDialog(HWND, int) {}
LRESULT DefDlgProc(HWND, UINT, WPARAM, LPARAM) { return 0; }
void SetDlgItemText(HWND, int, LPCSTR) {}
int GetDlgItemText(HWND, int, LPSTR buf, int size) {
    if (buf && size > 0) buf[0] = 0;
    return 0;
}
LRESULT SendDlgItemMessage(HWND, int, UINT, WPARAM, LPARAM) { return 0; }
void CheckDlgButton(HWND, int, UINT) {}
UINT IsDlgButtonChecked(HWND, int) { return 0; }
// A dialog unit is a quarter of the base width and an eighth of the base height, so 4 and 8 make
// one dialog unit one screen unit. This agrees with MapDialogRect, which leaves its rectangle as
// it is.
DWORD GetDialogBaseUnits() { return MAKELONG(4, 8); }
void MapDialogRect(HWND, RECT*) {}

int MessageBox(HWND, LPCSTR text, LPCSTR caption, UINT style) {
    static const char* const kButtons[] = {"OK", "OK,Cancel", "Abort,Retry,Ignore", "Yes,No,Cancel",
                                           "Yes,No", "Retry,Cancel"};
    static const char* const kIcons[] = {"none", "stop", "question", "exclamation", "information"};
    // The low four bits of the style choose the buttons and the next four the icon: 0x24 gives
    // kind 4 (Yes,No) and icon 2 (question), and the answer is No.
    UINT kind = style & 0x0F;
    UINT icon = (style >> 4) & 0x0F;
    int answer = IDOK;
    const char* name = "OK";
    // These sets have a Cancel button; Yes,No has none and is answered with No.
    if (kind == MB_OKCANCEL || kind == MB_YESNOCANCEL || kind == MB_RETRYCANCEL) {
        answer = IDCANCEL;
        name = "Cancel";
    } else if (kind == MB_YESNO) {
        answer = IDNO;
        name = "No";
    }
    // Both numbers can reach 15, beyond the ends of the tables, hence the tests before indexing.
    // The strings from Quote live until the whole call is done, so their c_str pointers hold.
    fprintf(stderr, "[w16] msgbox caption=\"%s\" text=\"%s\" buttons=%s icon=%s -> %s\n",
            Quote(caption).c_str(), Quote(text).c_str(), kind < 6 ? kButtons[kind] : "OK",
            icon < 5 ? kIcons[icon] : "none", name);
    return answer;
}
void MessageBeep(UINT) {}
void SetRect(RECT* r, int left, int top, int right, int bottom) {
    // Coordinates are cut to 16 bits, the size of the RECT fields.
    if (r) *r = RECT{(int16_t)left, (int16_t)top, (int16_t)right, (int16_t)bottom};
}

HDC CreateDC(LPCSTR, LPCSTR, LPCSTR, const void*) { return 1; }
BOOL DeleteDC(HDC) { return TRUE; }
// 96 pixels per inch in both directions; any other capability is 0.
int GetDeviceCaps(HDC, int index) { return (index == LOGPIXELSX || index == LOGPIXELSY) ? 96 : 0; }
HFONT CreateFontIndirect(const LOGFONT*) { return 1; }
HGDIOBJ SelectObject(HDC, HGDIOBJ) { return 0; }
BOOL DeleteObject(HGDIOBJ) { return TRUE; }
HBRUSH CreateSolidBrush(COLORREF) { return 1; }
COLORREF GetSysColor(int) { return 0; }
COLORREF GetBkColor(HDC) { return 0; }
COLORREF SetBkColor(HDC, COLORREF) { return 0; }
COLORREF GetTextColor(HDC) { return 0; }
COLORREF SetTextColor(HDC, COLORREF) { return 0; }
int SetBkMode(HDC, int) { return OPAQUE; }
UINT SetTextAlign(HDC, UINT) { return 0; }
// Each character counts as one unit wide and the line as one high: five characters give
// 0x00010005, with the width in the low word.
DWORD GetTextExtent(HDC, LPCSTR, int count) { return MAKELONG(count, 1); }
BOOL TextOut(HDC, int, int, LPCSTR, int) { return TRUE; }
BOOL ExtTextOut(HDC, int, int, UINT, const RECT*, LPCSTR, UINT, const int*) { return TRUE; }
int FillRect(HDC, const RECT*, HBRUSH) { return 1; }

namespace w16 {
void SetScreenSize(int, int) {}
void SetTimerLimit(int) {}
void UseVirtualClock(bool) {}
void AdvanceClock(DWORD ms) { g_clock += ms; }
DWORD ClockNow() { return g_clock; }
void SetDriver(const std::string&) {}
void SetScriptText(const std::string&) {}
void SetShiftDown(bool down) { g_shift = down; }
}  // namespace w16
