// Declarations of the Win16 platform that the self-extractor runs on: the types, constants
// and functions of KERNEL, USER, GDI and KEYBOARD, and the register record of the DOS
// machine. The platform is our own stand-in (src/platform/*); these declarations are written
// from what the program uses. Values of messages, styles and flags are the platform's own.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>

// ---- Basic types (Win16 widths: int, UINT and handles are 16 bits there) ----
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint16_t UINT;
typedef int BOOL;
typedef uint16_t ATOM;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef void* LPVOID;
typedef WORD WPARAM;
typedef LONG LPARAM;
typedef LONG LRESULT;
typedef DWORD COLORREF;

typedef WORD HANDLE;
typedef WORD HWND;
typedef WORD HINSTANCE;
typedef WORD HMODULE;
typedef WORD HLOCAL;
typedef WORD HGLOBAL;
typedef WORD HDC;
typedef WORD HGDIOBJ;
typedef WORD HFONT;
typedef WORD HBRUSH;
typedef WORD HCURSOR;
typedef WORD HICON;
typedef WORD HMENU;

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

#define LOBYTE(w) ((BYTE)((w)&0xFF))
#define HIBYTE(w) ((BYTE)(((WORD)(w) >> 8) & 0xFF))
#define LOWORD(l) ((WORD)((DWORD)(l)&0xFFFF))
#define HIWORD(l) ((WORD)(((DWORD)(l) >> 16) & 0xFFFF))
#define MAKELONG(lo, hi) ((LONG)(((WORD)(lo)) | (((DWORD)(WORD)(hi)) << 16)))
#define MAKELPARAM(lo, hi) MAKELONG(lo, hi)
#define RGB(r, g, b) ((COLORREF)(((BYTE)(r)) | ((WORD)((BYTE)(g)) << 8) | (((DWORD)(BYTE)(b)) << 16)))
#define MAKEINTRESOURCE(i) ((LPCSTR)(uintptr_t)(WORD)(i))

struct RECT {
    int16_t left, top, right, bottom;
};
struct POINT {
    int16_t x, y;
};
typedef RECT* LPRECT;

typedef LRESULT (*WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef BOOL (*DLGPROC)(HWND, UINT, WPARAM, LPARAM);
typedef void (*TIMERPROC)(HWND, UINT, UINT, DWORD);
typedef void (*FARPROC)();

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};

struct WNDCLASS {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
};

struct PAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[16];
};

#define LF_FACESIZE 32
struct LOGFONT {
    int16_t lfHeight, lfWidth, lfEscapement, lfOrientation, lfWeight;
    BYTE lfItalic, lfUnderline, lfStrikeOut, lfCharSet, lfOutPrecision, lfClipPrecision, lfQuality,
        lfPitchAndFamily;
    char lfFaceName[LF_FACESIZE];
};

// ---- KERNEL: task ----
struct TASKINFO {  // what InitTask hands back in registers on the real platform
    HINSTANCE hInstance;
    HINSTANCE hPrevInstance;
    LPSTR lpCmdLine;  // the command tail, zero-ended, at most 127 characters
    WORD nCmdShow;
    WORD stackSize;
};
BOOL InitTask(TASKINFO* info);  // 0 on failure
void WaitEvent(WORD task);
BOOL InitApp(HINSTANCE inst);  // USER; 0 on failure

// ---- KERNEL: unwinding ----
// Catch/Throw: Throw unwinds (as a C++ exception) to the innermost recovery point set on
// the same buffer. A recovery point is written as CatchCall(buf, body): 0 when body
// returned normally, else the code that was thrown.
struct CATCHBUF {
    int serial;
};
struct W16Throw {
    const CATCHBUF* buf;
    int code;
};
[[noreturn]] void Throw(const CATCHBUF* buf, int code);
template <class F>
int CatchCall(CATCHBUF* buf, F&& body) {
    try {
        body();
        return 0;
    } catch (const W16Throw& t) {
        if (t.buf != buf) throw;
        return t.code;
    }
}

// ---- KERNEL: memory ----
#define LMEM_FIXED 0x0000
#define LMEM_MOVEABLE 0x0002
#define LMEM_ZEROINIT 0x0040
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)
#define GMEM_FIXED 0x0000
#define GMEM_MOVEABLE 0x0002
#define GMEM_ZEROINIT 0x0040
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)

HLOCAL LocalAlloc(UINT flags, UINT bytes);  // 0 on failure
HLOCAL LocalFree(HLOCAL h);                 // 0 on success, else h
void* LocalLock(HLOCAL h);                  // address of the block (fixed blocks: always the same)
BOOL LocalUnlock(HLOCAL h);
HLOCAL LocalHandle(const void* p);  // the handle of the block at p, 0 if none
UINT LocalSize(HLOCAL h);
HGLOBAL GlobalAlloc(UINT flags, DWORD bytes);  // 0 on failure
void* GlobalLock(HGLOBAL h);                   // null on failure
BOOL GlobalUnlock(HGLOBAL h);
HGLOBAL GlobalFree(HGLOBAL h);        // 0 on success, else h
HGLOBAL GlobalHandle(const void* p);  // the block that the address belongs to, 0 if none
DWORD GlobalSize(HGLOBAL h);

// ---- KERNEL: system ----
#define WF_PMODE 0x0001
#define WF_WINNT 0x4000
#define SEM_FAILCRITICALERRORS 0x0001
#define SEM_NOOPENFILEERRORBOX 0x8000
DWORD GetVersion();  // low word: major version in the low byte, minor in the high byte
DWORD GetWinFlags();
UINT SetErrorMode(UINT mode);

// ---- KERNEL: modules, environment, profile, programs ----
int GetModuleFileName(HINSTANCE inst, LPSTR buf, int size);  // full DOS path; characters copied
HMODULE GetModuleHandle(LPCSTR nameOrPath);                  // 0 when not loaded
HINSTANCE LoadLibrary(LPCSTR name);                          // below 32 on failure
FARPROC GetProcAddress(HINSTANCE module, LPCSTR name);       // null when absent
BOOL FreeLibrary(HINSTANCE module);
LPSTR GetDOSEnvironment();  // zero-ended strings, ended by an empty one
UINT GetWindowsDirectory(LPSTR buf, UINT size);
int GetProfileString(LPCSTR section, LPCSTR key, LPCSTR def, LPSTR out, int size);
UINT WinExec(LPCSTR cmdLine, UINT show);  // >= 32 on success

// ---- KERNEL: strings ----
LPSTR lstrcpy(LPSTR dst, LPCSTR src);
LPSTR lstrcpyn(LPSTR dst, LPCSTR src, int size);
LPSTR lstrcat(LPSTR dst, LPCSTR src);
int lstrlen(LPCSTR s);
int lstrcmp(LPCSTR a, LPCSTR b);
int lstrcmpi(LPCSTR a, LPCSTR b);          // case-insensitive in the Windows character set
int wsprintf(LPSTR out, LPCSTR fmt, ...);  // output cut at 1024 characters
int wvsprintf(LPSTR out, LPCSTR fmt, va_list args);

// ---- KEYBOARD ----
void OemToAnsi(LPCSTR src, LPSTR dst);
void AnsiToOem(LPCSTR src, LPSTR dst);
void OemToAnsiBuff(LPCSTR src, LPSTR dst, UINT len);
void AnsiToOemBuff(LPCSTR src, LPSTR dst, UINT len);

// ---- MS-DOS interrupt 21h ----
// Pointer registers: the address a function uses is the pointer plus the offset register,
// e.g. DS:DX = (char*)ds + dx. Callers usually set the pointer and leave the offset 0.
struct DOSREGS {
    WORD ax, bx, cx, dx, si, di;
    WORD carry;  // carry flag: set on failure (error code in ax)
    void* ds;
    void* es;
};
void DOS3Call(DOSREGS& r);  // KERNEL's entry into the DOS machine
void DosInt21(DOSREGS& r);  // the interrupt issued directly

// ---- USER: constants ----
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_ENABLE 0x000A
#define WM_SETREDRAW 0x000B
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_ERASEBKGND 0x0014
#define WM_SHOWWINDOW 0x0018
#define WM_CTLCOLOR 0x0019
#define WM_SETCURSOR 0x0020
#define WM_SETFONT 0x0030
#define WM_GETFONT 0x0031
#define WM_NCCREATE 0x0081
#define WM_NCDESTROY 0x0082
#define WM_GETDLGCODE 0x0087
#define WM_NCMOUSEMOVE 0x00A0
#define WM_NCLBUTTONDOWN 0x00A1
#define WM_NCLBUTTONDBLCLK 0x00A3
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_SYSCHAR 0x0106
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_SYSCOMMAND 0x0112
#define WM_TIMER 0x0113
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_LBUTTONDBLCLK 0x0203
#define WM_USER 0x0400

#define DM_GETDEFID (WM_USER + 0)
#define DM_SETDEFID (WM_USER + 1)
#define DC_HASDEFID 0x534B

#define BM_GETCHECK (WM_USER + 0)
#define BM_SETCHECK (WM_USER + 1)
#define BM_GETSTATE (WM_USER + 2)
#define BM_SETSTATE (WM_USER + 3)
#define BM_SETSTYLE (WM_USER + 4)
#define BN_CLICKED 0

#define EM_GETSEL (WM_USER + 0)
#define EM_SETSEL (WM_USER + 1)
#define EM_LIMITTEXT (WM_USER + 21)

#define SC_CLOSE 0xF060

#define WS_OVERLAPPED 0x00000000L
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_MINIMIZE 0x20000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CLIPSIBLINGS 0x04000000L
#define WS_CLIPCHILDREN 0x02000000L
#define WS_MAXIMIZE 0x01000000L
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_DLGFRAME 0x00400000L
#define WS_VSCROLL 0x00200000L
#define WS_HSCROLL 0x00100000L
#define WS_SYSMENU 0x00080000L
#define WS_THICKFRAME 0x00040000L
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L

#define DS_ABSALIGN 0x01L
#define DS_SYSMODAL 0x02L
#define DS_3DLOOK 0x04L
#define DS_LOCALEDIT 0x20L
#define DS_SETFONT 0x40L
#define DS_MODALFRAME 0x80L

#define SS_LEFT 0x00L
#define SS_CENTER 0x01L
#define SS_RIGHT 0x02L
#define SS_NOPREFIX 0x80L
#define BS_PUSHBUTTON 0x00L
#define BS_DEFPUSHBUTTON 0x01L
#define BS_CHECKBOX 0x02L
#define BS_AUTOCHECKBOX 0x03L
#define ES_LEFT 0x0000L
#define ES_CENTER 0x0001L
#define ES_PASSWORD 0x0020L
#define ES_AUTOHSCROLL 0x0080L

#define DLGC_WANTARROWS 0x0001
#define DLGC_WANTTAB 0x0002
#define DLGC_WANTALLKEYS 0x0004
#define DLGC_HASSETSEL 0x0008
#define DLGC_DEFPUSHBUTTON 0x0010
#define DLGC_UNDEFPUSHBUTTON 0x0020
#define DLGC_RADIOBUTTON 0x0040
#define DLGC_WANTCHARS 0x0080
#define DLGC_STATIC 0x0100
#define DLGC_BUTTON 0x2000

#define MB_OK 0x0000
#define MB_OKCANCEL 0x0001
#define MB_ABORTRETRYIGNORE 0x0002
#define MB_YESNOCANCEL 0x0003
#define MB_YESNO 0x0004
#define MB_RETRYCANCEL 0x0005
#define MB_ICONSTOP 0x0010
#define MB_ICONHAND 0x0010
#define MB_ICONQUESTION 0x0020
#define MB_ICONEXCLAMATION 0x0030
#define MB_ICONINFORMATION 0x0040
#define MB_DEFBUTTON1 0x0000
#define MB_DEFBUTTON2 0x0100
#define MB_DEFBUTTON3 0x0200
#define MB_SYSTEMMODAL 0x1000
#define MB_TASKMODAL 0x2000

#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7

#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_SHOW 5
#define SWP_NOSIZE 0x0001
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004
#define SWP_NOREDRAW 0x0008
#define SWP_NOACTIVATE 0x0010

#define SM_CXSCREEN 0
#define SM_CYSCREEN 1

#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_MENU 0x12
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_DELETE 0x2E

#define IDC_ARROW MAKEINTRESOURCE(32512)
#define IDC_IBEAM MAKEINTRESOURCE(32513)
#define IDC_WAIT MAKEINTRESOURCE(32514)

#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001

#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002

#define COLOR_SCROLLBAR 0
#define COLOR_BACKGROUND 1
#define COLOR_ACTIVECAPTION 2
#define COLOR_INACTIVECAPTION 3
#define COLOR_MENU 4
#define COLOR_WINDOW 5
#define COLOR_WINDOWFRAME 6
#define COLOR_MENUTEXT 7
#define COLOR_WINDOWTEXT 8
#define COLOR_CAPTIONTEXT 9
#define COLOR_ACTIVEBORDER 10
#define COLOR_INACTIVEBORDER 11
#define COLOR_APPWORKSPACE 12
#define COLOR_HIGHLIGHT 13
#define COLOR_HIGHLIGHTTEXT 14
#define COLOR_BTNFACE 15
#define COLOR_BTNSHADOW 16
#define COLOR_GRAYTEXT 17
#define COLOR_BTNTEXT 18

// ---- USER: functions ----
ATOM RegisterClass(const WNDCLASS* wc);  // 0 on failure
BOOL UnregisterClass(LPCSTR name, HINSTANCE inst);
HWND CreateWindow(LPCSTR cls, LPCSTR title, DWORD style, int x, int y, int w, int h, HWND parent,
                  HMENU idOrMenu, HINSTANCE inst, void* param);
BOOL DestroyWindow(HWND w);
BOOL IsWindow(HWND w);
HWND GetParent(HWND w);
HWND GetDlgItem(HWND dlg, int id);  // 0 when there is no such control
int GetDlgCtrlID(HWND w);
BOOL ShowWindow(HWND w, int cmd);  // previous visibility
BOOL IsWindowVisible(HWND w);
BOOL EnableWindow(HWND w, BOOL enable);  // previous disabled state
BOOL IsWindowEnabled(HWND w);
void SetWindowText(HWND w, LPCSTR text);
int GetWindowText(HWND w, LPSTR buf, int size);
int GetWindowTextLength(HWND w);
void GetWindowRect(HWND w, RECT* r);
void GetClientRect(HWND w, RECT* r);
BOOL SetWindowPos(HWND w, HWND after, int x, int y, int cx, int cy, UINT flags);
void MoveWindow(HWND w, int x, int y, int cx, int cy, BOOL repaint);
int GetSystemMetrics(int index);
HWND GetLastActivePopup(HWND w);
int16_t GetKeyState(int vk);  // negative while the key is down
HCURSOR SetCursor(HCURSOR c);
HCURSOR LoadCursor(HINSTANCE inst, LPCSTR name);
LRESULT DefWindowProc(HWND w, UINT msg, WPARAM wp, LPARAM lp);
WORD GetWindowWord(HWND w, int offset);
WORD SetWindowWord(HWND w, int offset, WORD value);
LONG GetWindowLong(HWND w, int offset);
LONG SetWindowLong(HWND w, int offset, LONG value);
HWND SetFocus(HWND w);
HWND GetFocus();
HWND GetActiveWindow();

BOOL PostMessage(HWND w, UINT msg, WPARAM wp, LPARAM lp);
LRESULT SendMessage(HWND w, UINT msg, WPARAM wp, LPARAM lp);
BOOL PeekMessage(MSG* msg, HWND w, UINT first, UINT last, UINT flags);
BOOL GetMessage(MSG* msg, HWND w, UINT first, UINT last);  // 0 on WM_QUIT
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessage(const MSG* msg);
void PostQuitMessage(int code);

void InvalidateRect(HWND w, const RECT* r, BOOL erase);
void ValidateRect(HWND w, const RECT* r);
void UpdateWindow(HWND w);
HDC BeginPaint(HWND w, PAINTSTRUCT* ps);
void EndPaint(HWND w, const PAINTSTRUCT* ps);
HDC GetDC(HWND w);
int ReleaseDC(HWND w, HDC dc);

UINT SetTimer(HWND w, UINT id, UINT ms, TIMERPROC proc);  // 0 when no timer is free
BOOL KillTimer(HWND w, UINT id);

int DialogBoxIndirect(HINSTANCE inst, HGLOBAL tmpl, HWND owner, DLGPROC proc);  // -1: cannot create
void EndDialog(HWND dlg, int result);
LRESULT DefDlgProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
void SetDlgItemText(HWND dlg, int id, LPCSTR text);
int GetDlgItemText(HWND dlg, int id, LPSTR buf, int size);  // at most size-1 characters and a zero
LRESULT SendDlgItemMessage(HWND dlg, int id, UINT msg, WPARAM wp, LPARAM lp);
void CheckDlgButton(HWND dlg, int id, UINT check);
UINT IsDlgButtonChecked(HWND dlg, int id);
DWORD GetDialogBaseUnits();
void MapDialogRect(HWND dlg, RECT* r);

int MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT style);
void MessageBeep(UINT type);
void SetRect(RECT* r, int left, int top, int right, int bottom);

// ---- GDI ----
#define LOGPIXELSX 88
#define LOGPIXELSY 90
#define HORZRES 8
#define VERTRES 10
#define TA_LEFT 0
#define TA_RIGHT 2
#define TA_CENTER 6
#define TA_TOP 0
#define ETO_OPAQUE 0x0002
#define ETO_CLIPPED 0x0004
#define TRANSPARENT 1
#define OPAQUE 2

HDC CreateDC(LPCSTR driver, LPCSTR device, LPCSTR output, const void* init);
BOOL DeleteDC(HDC dc);
int GetDeviceCaps(HDC dc, int index);
HFONT CreateFontIndirect(const LOGFONT* lf);  // 0 on failure
HGDIOBJ SelectObject(HDC dc, HGDIOBJ obj);    // the object replaced, 0 on failure
BOOL DeleteObject(HGDIOBJ obj);
HBRUSH CreateSolidBrush(COLORREF c);
COLORREF GetSysColor(int index);
COLORREF GetBkColor(HDC dc);
COLORREF SetBkColor(HDC dc, COLORREF c);  // the colour replaced
COLORREF GetTextColor(HDC dc);
COLORREF SetTextColor(HDC dc, COLORREF c);  // the colour replaced
int SetBkMode(HDC dc, int mode);
UINT SetTextAlign(HDC dc, UINT align);
DWORD GetTextExtent(HDC dc, LPCSTR s, int count);  // width low word, height high word
BOOL TextOut(HDC dc, int x, int y, LPCSTR s, int count);
BOOL ExtTextOut(HDC dc, int x, int y, UINT options, const RECT* r, LPCSTR s, UINT count, const int* dx);
int FillRect(HDC dc, const RECT* r, HBRUSH brush);
