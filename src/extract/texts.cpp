// The text table: decoded once at start-up from the compressed stream compiled into the
// program, then read by name for the rest of the process.
#include <cstring>

#include "extract/extract.h"
#include "extract/texts.h"

void DecodeTextTable() {
    HLOCAL copyBlock = LocalAlloc(LPTR, TextTableStreamSize);
    if (!copyBlock) FatalError(SFX_HEADER_CORRUPT);
    BYTE* copy = static_cast<BYTE*>(LocalLock(copyBlock));
    std::memcpy(copy, TextTableStream, TextTableStreamSize);

    HLOCAL tableBlock = LocalAlloc(LPTR, TEXT_TABLE_BLOCK);
    if (!tableBlock) {
        LocalFree(copyBlock);  // not yet a work block of the decoding: release it here
        FatalError(SFX_HEADER_CORRUPT);
    }
    BYTE* table = static_cast<BYTE*>(LocalLock(tableBlock));

    // While the decoder runs, both blocks are the work blocks a fatal error releases.
    InflateInMemory(copy, TextTableStreamSize, table, copyBlock, tableBlock);
    Sfx.TextTableBlock = tableBlock;
    Sfx.TextTable = reinterpret_cast<char*>(table);

    LocalFree(copyBlock);
    // The texts travel in the DOS character set; the template behind them is binary.
    OemToAnsiBuff(Sfx.TextTable, Sfx.TextTable, TextOffsets[TXT_MAIN_TEMPLATE]);
}

LPSTR GetText(TextId id) { return Sfx.TextTable + TextOffsets[id]; }
