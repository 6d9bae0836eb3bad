// w16demo: the window system at work. It builds a dialog template in memory (a name field, a
// check box and buttons), runs it with DialogBoxIndirect and prints what was chosen. In a
// terminal it runs in the console driver; with a script (W16_SCRIPT) it runs headless.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/user/dlgtemplate.h"
#include "platform/win16.h"

namespace {

// Fills a dialog template item by item, encodes it into a global memory block and runs it as a
// modal dialog. While the dialog is up, DemoProc answers its messages and, on an accepted OK,
// leaves the name and the check box state in two globals before ending it. main reads those
// globals only when the result is IDOK, since no other path sets them.
constexpr int kName = 100, kRemember = 101, kHelp = 102, kLabel = 103;

using w16::user::DialogItemTemplate;

// Items are appended in call order, which becomes the tab order of the dialog.
void Item(w16::user::DialogTemplate& t, int x, int y, int cx, int cy, int id, DWORD style, BYTE cls,
          const char* text) {
    DialogItemTemplate it;
    it.x = (int16_t)x, it.y = (int16_t)y, it.cx = (int16_t)cx, it.cy = (int16_t)cy;
    it.id = (WORD)id;
    it.style = style;
    it.classByte = cls;
    it.text = text;
    t.items.push_back(it);
}

// The template as a program hands it over: in a block of global memory.
HGLOBAL Global(const w16::user::DialogTemplate& t) {
    std::vector<BYTE> bytes = w16::user::EncodeDialogTemplate(t);
    // GHND makes the block movable, so its bytes can be reached only between GlobalLock and
    // GlobalUnlock. The caller owns the returned handle and must free it.
    HGLOBAL h = GlobalAlloc(GHND, (DWORD)bytes.size());
    if (void* p = GlobalLock(h)) {
        std::memcpy(p, bytes.data(), bytes.size());
        GlobalUnlock(h);
    }
    return h;
}

std::string g_name;
bool g_remember = false;

BOOL DemoProc(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
    switch (msg) {
        case WM_INITDIALOG: {
            RECT r;
            GetWindowRect(dlg, &r);
            // Half the space left over centres the dialog: a 300 pixel wide window on a 640 pixel
            // screen gets x = 170.
            int x = (GetSystemMetrics(SM_CXSCREEN) - (r.right - r.left)) / 2;
            int y = (GetSystemMetrics(SM_CYSCREEN) - (r.bottom - r.top)) / 2;
            SetWindowPos(dlg, 0, x, y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
            // The limit of 30 characters plus the ending zero fills the 31-byte buffer that IDOK
            // reads into; change both together.
            SendDlgItemMessage(dlg, kName, EM_LIMITTEXT, 30, 0);
            return TRUE;
        }
        case WM_COMMAND:
            if (wp == IDOK) {
                char buf[31];
                GetDlgItemText(dlg, kName, buf, sizeof buf);
                // An empty name returns before EndDialog, so the dialog stays open for another
                // try.
                if (!buf[0]) {
                    MessageBox(dlg, "Please type your name first.", "w16 demo", MB_OK | MB_ICONEXCLAMATION);
                    return TRUE;
                }
                g_name = buf;
                g_remember = IsDlgButtonChecked(dlg, kRemember) != 0;
                EndDialog(dlg, IDOK);
            } else if (wp == IDCANCEL) {
                EndDialog(dlg, IDCANCEL);
            } else if (wp == kHelp) {
                MessageBox(dlg,
                           "Tab and Shift+Tab move between the controls, Enter presses the default\n"
                           "button, Esc cancels, Alt and the underlined letter picks a control.",
                           "w16 demo", MB_OK | MB_ICONINFORMATION);
            }
            return TRUE;
        default: return FALSE;
    }
}

}  // namespace

int main(int argc, char** argv) {
    w16::BootTask(argc, argv);
    if (!InitApp(0)) return 255;
    const DWORD child = WS_CHILD | WS_VISIBLE;
    w16::user::DialogTemplate t;
    t.style = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
    t.cx = 180, t.cy = 76;
    t.caption = "w16 demo";
    t.pointSize = 8;
    t.face = "MS Sans Serif";
    Item(t, 8, 8, 160, 8, 0xFFFF, child | SS_LEFT, 0x82, "Type your name and press OK.");
    // A static text cannot take the focus, so Alt+N passes to the next control; the name field
    // must therefore follow directly.
    Item(t, 8, 24, 32, 8, kLabel, child | SS_LEFT, 0x82, "&Name:");
    Item(t, 44, 24, 128, 12, kName, child | WS_BORDER | WS_TABSTOP | ES_LEFT | ES_AUTOHSCROLL, 0x81, "");
    Item(t, 8, 40, 120, 10, kRemember, child | WS_TABSTOP | BS_AUTOCHECKBOX, 0x80, "&Remember me");
    Item(t, 8, 56, 48, 14, IDOK, child | WS_TABSTOP | BS_DEFPUSHBUTTON, 0x80, "OK");
    Item(t, 64, 56, 48, 14, IDCANCEL, child | WS_TABSTOP | BS_PUSHBUTTON, 0x80, "Cancel");
    Item(t, 120, 56, 48, 14, kHelp, child | WS_TABSTOP | BS_PUSHBUTTON, 0x80, "&Help");
    HGLOBAL h = Global(t);
    int r = DialogBoxIndirect(0, h, 0, DemoProc);
    // DialogBoxIndirect returns only once the dialog has ended, so the template is no longer
    // needed here.
    GlobalFree(h);
    if (r == IDOK)
        std::printf("result=OK name=\"%s\" remember=%d\n", g_name.c_str(), g_remember ? 1 : 0);
    else
        std::printf("result=%s\n", r == IDCANCEL ? "Cancel" : std::to_string(r).c_str());
    return 0;
}
