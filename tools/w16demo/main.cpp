// w16demo: the window system at work. It builds a dialog template in memory (a name field, a
// check box and buttons), runs it with DialogBoxIndirect and prints what was chosen. In a
// terminal it runs in the console driver; with a script (W16_SCRIPT) it runs headless.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/win16.h"

namespace {

constexpr int kName = 100, kRemember = 101, kHelp = 102, kLabel = 103;

// A dialog template in the platform's in-memory format.
class Template {
public:
    Template(DWORD style, int x, int y, int cx, int cy, const char* caption) {
        Dword(style);
        bytes_.push_back(0);  // control count, filled in by Item
        Word(x), Word(y), Word(cx), Word(cy);
        Str("");  // no menu
        Str("");  // the standard dialog class
        Str(caption);
        Word(8);
        Str("MS Sans Serif");
    }
    void Item(int x, int y, int cx, int cy, int id, DWORD style, BYTE cls, const char* text) {
        Word(x), Word(y), Word(cx), Word(cy), Word(id);
        Dword(style);
        bytes_.push_back(cls);
        Str(text);
        bytes_.push_back(0);  // no extra data
        ++bytes_[4];
    }
    HGLOBAL Global() const {
        HGLOBAL h = GlobalAlloc(GHND, (DWORD)bytes_.size());
        if (void* p = GlobalLock(h)) {
            std::memcpy(p, bytes_.data(), bytes_.size());
            GlobalUnlock(h);
        }
        return h;
    }

private:
    void Word(int v) {
        bytes_.push_back((BYTE)(v & 0xFF));
        bytes_.push_back((BYTE)((v >> 8) & 0xFF));
    }
    void Dword(DWORD v) {
        Word((int)(v & 0xFFFF));
        Word((int)(v >> 16));
    }
    void Str(const char* s) { bytes_.insert(bytes_.end(), s, s + std::strlen(s) + 1); }
    std::vector<BYTE> bytes_;
};

std::string g_name;
bool g_remember = false;

BOOL DemoProc(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
    switch (msg) {
        case WM_INITDIALOG: {
            RECT r;
            GetWindowRect(dlg, &r);
            int x = (GetSystemMetrics(SM_CXSCREEN) - (r.right - r.left)) / 2;
            int y = (GetSystemMetrics(SM_CYSCREEN) - (r.bottom - r.top)) / 2;
            SetWindowPos(dlg, 0, x, y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
            SendDlgItemMessage(dlg, kName, EM_LIMITTEXT, 30, 0);
            return TRUE;
        }
        case WM_COMMAND:
            if (wp == IDOK) {
                char buf[31];
                GetDlgItemText(dlg, kName, buf, sizeof buf);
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
    Template t(WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT, 0, 0, 180, 76,
               "w16 demo");
    t.Item(8, 8, 160, 8, -1 & 0xFFFF, child | SS_LEFT, 0x82, "Type your name and press OK.");
    t.Item(8, 24, 32, 8, kLabel, child | SS_LEFT, 0x82, "&Name:");
    t.Item(44, 24, 128, 12, kName, child | WS_BORDER | WS_TABSTOP | ES_LEFT | ES_AUTOHSCROLL, 0x81, "");
    t.Item(8, 40, 120, 10, kRemember, child | WS_TABSTOP | BS_AUTOCHECKBOX, 0x80, "&Remember me");
    t.Item(8, 56, 48, 14, IDOK, child | WS_TABSTOP | BS_DEFPUSHBUTTON, 0x80, "OK");
    t.Item(64, 56, 48, 14, IDCANCEL, child | WS_TABSTOP | BS_PUSHBUTTON, 0x80, "Cancel");
    t.Item(120, 56, 48, 14, kHelp, child | WS_TABSTOP | BS_PUSHBUTTON, 0x80, "&Help");
    HGLOBAL h = t.Global();
    int r = DialogBoxIndirect(0, h, 0, DemoProc);
    GlobalFree(h);
    if (r == IDOK)
        std::printf("result=OK name=\"%s\" remember=%d\n", g_name.c_str(), g_remember ? 1 : 0);
    else
        std::printf("result=%s\n", r == IDCANCEL ? "Cancel" : std::to_string(r).c_str());
    return 0;
}
