#include "common/sfx.h"

void FatalError(LPCSTR message) {
    // An in-memory decoding that fails fatally leaves its two work blocks behind: release them.
    if (Sfx.DecodeInputBlock) {
        LocalFree(Sfx.DecodeInputBlock);
        Sfx.DecodeInputBlock = 0;
    }
    if (Sfx.DecodeOutputBlock) {
        if (Sfx.DecodeOutputBlock == Sfx.TextTableBlock) {
            Sfx.TextTableBlock = 0;
            Sfx.TextTable = nullptr;
        }
        LocalFree(Sfx.DecodeOutputBlock);
        Sfx.DecodeOutputBlock = 0;
    }
    MessageBox(Sfx.MainDialog, message, SFX_CAPTION, MB_ICONSTOP);
    Throw(&Sfx.RecoveryPoint, ABORT_FAILED);
}
