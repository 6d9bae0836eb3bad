/*
 * Clears the shared state during static initialisation and on request.
 */
#include "common/sfx.h"

#include <cstring>

SfxState Sfx;

void ResetSfxState() {
    std::memset(&Sfx, 0, sizeof Sfx);
    // Left at 0, SkipLongNames would never check the Windows version.
    Sfx.LongNameFirstQuery = 1;
}

namespace {
struct InitState {
    InitState() { ResetSfxState(); }
} initState;
}  // namespace
