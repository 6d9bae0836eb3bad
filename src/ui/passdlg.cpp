// The password dialog: built from the second compressed template when a protected archive
// is about to be unzipped; the password typed is kept for the decryption.
#include <cstring>

#include "extract/extract.h"
#include "ui/ui.h"
#include "ui/ui_private.h"

namespace {

// The field gives at most this many characters and a zero.
const int kPasswordField = 255;

void ReleasePassword() {
    if (!Sfx.Password) return;
    HGLOBAL h = GlobalHandle(Sfx.Password);
    GlobalUnlock(h);
    GlobalFree(h);
    Sfx.Password = nullptr;
}

// Stores the typed password; false when no block could be had (the old one is gone then).
bool StorePassword(LPCSTR typed) {
    ReleasePassword();
    HGLOBAL h = GlobalAlloc(GPTR, (DWORD)lstrlen(typed) + 1);
    char* p = h ? static_cast<char*>(GlobalLock(h)) : nullptr;
    if (!p) {
        if (h) GlobalFree(h);
        return false;
    }
    lstrcpy(p, typed);
    Sfx.Password = p;
    return true;
}

}  // namespace

BOOL AskPassword(HWND owner) {
    if (!Sfx.PasswordProtected) return TRUE;

    HLOCAL outBlock = LocalAlloc(LPTR, PASSWORD_TEMPLATE_BLOCK);
    if (!outBlock) FatalError(SFX_NO_MEMORY_RESOURCES);
    HLOCAL inBlock = LocalAlloc(LPTR, PasswordTemplateStreamSize);
    if (!inBlock) {
        LocalFree(outBlock);  // not yet a work block of the decoding: release it here
        FatalError(SFX_HEADER_CORRUPT);
    }
    BYTE* out = static_cast<BYTE*>(LocalLock(outBlock));
    BYTE* in = static_cast<BYTE*>(LocalLock(inBlock));
    std::memcpy(in, PasswordTemplateStream, PasswordTemplateStreamSize);
    InflateInMemory(in, PasswordTemplateStreamSize, out, inBlock, outBlock);
    LocalFree(inBlock);

    int result = 0;
    HGLOBAL tmpl = GlobalAlloc(GHND, PASSWORD_TEMPLATE_BLOCK);
    void* p = tmpl ? GlobalLock(tmpl) : nullptr;
    if (p) {
        std::memcpy(p, out, PASSWORD_TEMPLATE_BLOCK);
        result = DialogBoxIndirect(Sfx.Instance, tmpl, owner, PasswordDialogProc);
        GlobalUnlock(tmpl);
    } else {
        // The Unzip is dropped as if cancelled; but it failed, and the user and the exit
        // code are told so.
        MessageBox(owner, SFX_NO_MEMORY_RESOURCES, SFX_CAPTION, MB_ICONSTOP);
        LastRunResult = ABORT_FAILED;
    }
    if (tmpl) GlobalFree(tmpl);
    LocalFree(outBlock);
    // A dialog that could not be created (-1) lets the run go on with the password held.
    return LOBYTE(result) != 0;
}

BOOL PasswordDialogProc(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
    switch (msg) {
        case WM_INITDIALOG: CenterDialog(dlg); return TRUE;
        case WM_COMMAND:
            if (wp == IDOK) {
                char typed[256];
                int n = GetDlgItemText(dlg, IDC_PW_EDIT, typed, kPasswordField);
                typed[sizeof typed - 1] = 0;
                if (n <= 0 || !typed[0]) return FALSE;  // empty field: the dialog stays
                if (StorePassword(typed)) {
                    EndDialog(dlg, 1);
                } else {
                    // The dialog stays, as before; the user learns why OK did nothing, and
                    // the exit code counts the Unzip as failed unless a later one succeeds.
                    MessageBox(dlg, SFX_NO_MEMORY_RESOURCES, SFX_CAPTION, MB_ICONSTOP);
                    LastRunResult = ABORT_FAILED;
                }
            } else if (wp == IDCANCEL) {
                EndDialog(dlg, 0);
            }
            return FALSE;
        default: return FALSE;
    }
}
