// The modal loops of dialogs and message boxes, and what has to be undone when one ends,
// however it ends.
#pragma once
#include "platform/user/dlgtemplate.h"
#include "platform/win16.h"

namespace w16::user {

// Set up before the dialog window exists; its destructor re-enables the owner, destroys the
// dialog and gives the focus back, also when a Throw unwinds through the loop.
struct ModalScope {
    HWND dlg = 0;
    HWND owner = 0;
    HWND prevFocus = 0;
    bool ownerDisabled = false;
    explicit ModalScope(HWND ownerRoot);
    ~ModalScope();
    ModalScope(const ModalScope&) = delete;
    ModalScope& operator=(const ModalScope&) = delete;
};

// Disables the owner and runs the loop until EndDialog; the dialog's result.
int RunModal(ModalScope& scope);

int CreateDialogAndRun(HINSTANCE inst, const DialogTemplate& t, HWND owner, DLGPROC proc);

}  // namespace w16::user
