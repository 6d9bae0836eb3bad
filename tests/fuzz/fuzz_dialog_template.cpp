// Dialogs built from in-memory templates: the input is the template, in a global block of
// exactly its size, run with DialogBoxIndirect under the headless driver with no script, so
// that a dialog that can be made ends at once with IDCANCEL. The dialog procedure handles
// nothing. The texts are decoded and the meter class registered as the program does, so
// that templates naming the meter reach its window procedure. Checked: the result is IDCANCEL, or -1 for a
// template that cannot be made, and the template block is left as it was.
#include <cstring>
#include <string>

#include "harness.h"
#include "ui/ui.h"

namespace {

BOOL IgnoreAll(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

// Painting costs grow with the square of the number of overlapping controls; the program's
// own dialogs have 13 and 4, and more than this many only slow the search down.
const BYTE kMostControls = 32;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4 && data[4] > kMostControls) return 0;
    auto machine = fuzz::FreshMachine();
    fuzz::SmallScreen();
    fuzz::AllocStartupBlocks();
    // The meter paints the current file's name with a text of the table.
    if (CatchCall(&Sfx.RecoveryPoint, [] { fuzz::OpenEngineWithKeptTexts(); }) != 0)
        fuzz::Finding("the engine's start-up failed");
    HINSTANCE inst = 0;
    RegisterMeterClass(inst);

    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (DWORD)size);
    BYTE* p = static_cast<BYTE*>(GlobalLock(block));
    if (!p) fuzz::Finding("no block for a template of %zu bytes", size);
    if (size) std::memcpy(p, data, size);
    GlobalUnlock(block);

    int result = 0;
    int code = CatchCall(&Sfx.RecoveryPoint, [&] { result = DialogBoxIndirect(inst, block, 0, IgnoreAll); });
    if (code != 0) fuzz::Finding("DialogBoxIndirect unwound with %d", code);
    if (result != IDCANCEL && result != -1) fuzz::Finding("DialogBoxIndirect gave %d", result);

    p = static_cast<BYTE*>(GlobalLock(block));
    if (!p || GlobalSize(block) != size || (size && std::memcmp(p, data, size) != 0))
        fuzz::Finding("the template block was changed");
    GlobalUnlock(block);
    GlobalFree(block);
    return 0;
}
