// The self-extractor's header record, and the start-up checks over the program's own file:
// opening it, verifying the stub's checksum, allocating the engine's buffers, and checking
// that the archive's end record is where the header says.
#include <cstring>

#include "dosfs/dosfs.h"
#include "extract/extract.h"
#include "ui/ui.h"

// The record the builder finds by its magic and patches in the file; the loader brings it in
// exactly as the file holds it. Volatile, so that every read takes the loaded value, and kept
// even though nothing in the program refers to all of its bytes.
__attribute__((used)) volatile SfxHeader TheSfxHeader = {
    {0x51, 0x56, 0x44, 0x01, 0x73, 0x66, 0x78, 0x02},
    0,
    0,
    0,
    0,
    0,
    0,
    // Reserved: zero, but the 16-bit 0xFFFF at record offset 42 and 5 at offset 44.
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0},
};

namespace {

// Reads and checksums go in pieces that the 16-bit counts of the file layer can express.
constexpr WORD kStubPiece = 0x4000;

const WORD kSlideWindowSize = 32776;
const WORD kIoBufferSize = 2068;

// Fails the stub check after giving back the copy of the stub.
[[noreturn]] void StubCheckFails(HGLOBAL block, bool locked) {
    if (locked) GlobalUnlock(block);
    if (block) GlobalFree(block);
    HeaderCorrupt();
}

}  // namespace

void HeaderCorrupt() { FatalError(SFX_HEADER_CORRUPT); }

void OpenSelf() {
    int16_t h = FileOpen(Sfx.OwnPath, OPN_BINARY | OPN_READ);
    if (h == -1) HeaderCorrupt();
    Sfx.ArchiveFile = (WORD)h;
}

void VerifyStub() {
    // The stub is larger than 64 KiB here, so the whole 32-bit ArchiveStart is the length.
    DWORD n = TheSfxHeader.ArchiveStart;

    HGLOBAL block = GlobalAlloc(GHND, n);
    if (!block) HeaderCorrupt();
    BYTE* copy = (BYTE*)GlobalLock(block);
    if (!copy) StubCheckFails(block, false);

    LONG pos = FileSeek(Sfx.ArchiveFile, 0, 0);
    if (pos != 0 || n == 0) StubCheckFails(block, true);

    for (DWORD done = 0; done < n;) {
        WORD piece = (WORD)(n - done > kStubPiece ? kStubPiece : n - done);
        if (FileRead(Sfx.ArchiveFile, copy + done, piece) != (int16_t)piece)
            StubCheckFails(block, true);
        done += piece;
    }

    // The record is the first place that holds the loaded record's own magic.
    BYTE magic[8];
    for (int i = 0; i < 8; ++i) magic[i] = TheSfxHeader.Magic[i];
    DWORD p = 0;
    bool found = false;
    for (; n >= 8 && p <= n - 8; ++p) {
        if (copy[p] == magic[0] && std::memcmp(copy + p, magic, 8) == 0) {
            found = true;
            break;
        }
    }
    if (!found) StubCheckFails(block, true);

    // The checksum was computed with the record's StubCrc as zero; a magic in the last bytes
    // of the stub has fewer than four of them inside the copy, and only those are cleared.
    DWORD crcBytes = n - (p + 8) < 4 ? n - (p + 8) : 4;
    std::memset(copy + p + 8, 0, crcBytes);
    Sfx.RunningCrc = 0xFFFFFFFF;
    for (DWORD done = 0; done < n;) {
        WORD piece = (WORD)(n - done > kStubPiece ? kStubPiece : n - done);
        UpdateCrc(copy + done, piece);
        done += piece;
    }
    DWORD crc = ~Sfx.RunningCrc;
    if (crc != TheSfxHeader.StubCrc) StubCheckFails(block, true);

    GlobalUnlock(block);
    GlobalFree(block);
}

void AllocIoBuffers() {
    Sfx.SlideWindowBlock = LocalAlloc(LPTR, kSlideWindowSize);
    Sfx.InputBufferBlock = LocalAlloc(LPTR, kIoBufferSize);
    Sfx.OutputBufferBlock = LocalAlloc(LPTR, kIoBufferSize);
    if (!Sfx.SlideWindowBlock || !Sfx.InputBufferBlock || !Sfx.OutputBufferBlock) HeaderCorrupt();
    Sfx.SlideWindow = (BYTE*)LocalLock(Sfx.SlideWindowBlock);
    Sfx.InputBuffer = (BYTE*)LocalLock(Sfx.InputBufferBlock);
    Sfx.OutputBuffer = (BYTE*)LocalLock(Sfx.OutputBufferBlock);
}

void CheckEndRecord() {
    DWORD offset = TheSfxHeader.EndRecordOffset;
    BYTE sig[4];
    LONG pos = FileSeek(Sfx.ArchiveFile, (LONG)offset, 0);
    if ((DWORD)pos != offset || FileRead(Sfx.ArchiveFile, sig, 4) != 4 || sig[0] != 'P' ||
        sig[1] != 'K' || sig[2] != 5 || sig[3] != 6)
        FatalError(GetText(33));
}
