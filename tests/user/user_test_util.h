// Shared pieces of the window-system tests: a fresh machine with a virtual clock, dialog
// templates built in memory, and a dialog procedure that a test fills in with a lambda.
#pragma once
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/drivers/driver.h"
#include "platform/machine.h"
#include "platform/user/dlgtemplate.h"
#include "platform/user/user_internal.h"
#include "platform/win16.h"

namespace usertest {

constexpr BYTE kButton = 0x80, kEdit = 0x81, kStatic = 0x82;
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD kDialogStyle = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;

class UserTest : public ::testing::Test {
protected:
    void SetUp() override {
        w16::ResetMachine();
        w16::UseVirtualClock(true);
    }
    void TearDown() override { w16::ResetMachine(); }
};

// A dialog template under construction.
struct Dlg {
    w16::user::DialogTemplate t;
    Dlg(int x, int y, int cx, int cy, const char* caption, DWORD style = kDialogStyle) {
        t.style = style;
        t.x = (int16_t)x, t.y = (int16_t)y, t.cx = (int16_t)cx, t.cy = (int16_t)cy;
        t.caption = caption;
        t.pointSize = 8;
        t.face = "MS Sans Serif";
    }
    Dlg& Item(int x, int y, int cx, int cy, int id, DWORD style, BYTE cls, const char* text,
              const char* className = "") {
        w16::user::DialogItemTemplate it;
        it.x = (int16_t)x, it.y = (int16_t)y, it.cx = (int16_t)cx, it.cy = (int16_t)cy;
        it.id = (WORD)id;
        it.style = style;
        it.classByte = cls;
        it.className = className;
        it.text = text;
        t.items.push_back(it);
        return *this;
    }
    std::vector<BYTE> Bytes() const { return w16::user::EncodeDialogTemplate(t); }
};

inline HGLOBAL ToGlobal(const std::vector<BYTE>& bytes) {
    HGLOBAL h = GlobalAlloc(GHND, (DWORD)bytes.size());
    void* p = GlobalLock(h);
    if (p) std::memcpy(p, bytes.data(), bytes.size());
    GlobalUnlock(h);
    return h;
}

// The dialog procedure of a test: whatever the test sets, else the default below.
using Handler = std::function<BOOL(HWND, UINT, WPARAM, LPARAM)>;
inline Handler& CurrentHandler() {
    static Handler h;
    return h;
}
inline BOOL TestDialogProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    return CurrentHandler() ? CurrentHandler()(dlg, msg, wp, lp) : FALSE;
}

// Runs a dialog: the handler sees every message first; commands are recorded, and IDOK or
// IDCANCEL ends the dialog with that id unless the handler took the message.
struct DialogRun {
    std::vector<int> commands;
    HWND dialog = 0;
    int result = 0;
    DialogRun(const Dlg& d, Handler h = nullptr, HWND owner = 0) {
        CurrentHandler() = [this, h](HWND dlg, UINT msg, WPARAM wp, LPARAM lp) -> BOOL {
            if (msg == WM_INITDIALOG) dialog = dlg;
            if (msg == WM_COMMAND) commands.push_back((int)wp);
            if (h && h(dlg, msg, wp, lp)) return TRUE;
            if (msg == WM_INITDIALOG) return TRUE;
            if (msg == WM_COMMAND && (wp == IDOK || wp == IDCANCEL)) {
                EndDialog(dlg, (int)wp);
                return TRUE;
            }
            return FALSE;
        };
        HGLOBAL g = ToGlobal(d.Bytes());
        result = DialogBoxIndirect(0, g, owner, TestDialogProc);
        GlobalFree(g);
        CurrentHandler() = nullptr;
    }
};

// A file name in the temporary folder that no other test process uses.
inline std::string TempPath(const std::string& name) {
    return ::testing::TempDir() + "/w16_" + std::to_string(getpid()) + "_" + name;
}

inline std::string Text(HWND dlg, int id) {
    char buf[512];
    GetDlgItemText(dlg, id, buf, sizeof buf);
    return buf;
}

}  // namespace usertest
