// The self-extractor's header record, and the start-up checks over the program's own file:
// opening it, verifying the stub's checksum, allocating the engine's buffers, and checking
// that the archive's end record is where the header says.
#include <cstring>

#include "dosfs/dosfs.h"
#include "extract/extract.h"
#include "extract/texts.h"

// The record the builder finds by its magic and patches in the file; the loader brings it in
// exactly as the file holds it. Volatile, so that every read takes the loaded value, and kept
// even though nothing in the program refers to all of its bytes.
__attribute__((used)) volatile SfxHeader TheSfxHeader = {
    {SFX_MAGIC_BYTES}, 0, 0, 0, 0, 0, 0, SFX_RESERVED_DEFAULTS,
};

namespace {

// The stub goes through one work block in pieces that the file layer's 16-bit counts can
// express; each piece sits behind the last 7 bytes of the one before, so that a magic that
// crosses from one piece into the next is still found.
constexpr WORD kStubPiece = 0x4000;
constexpr WORD kLookBehind = 7;

const WORD kSlideWindowSize = 32776;
const WORD kIoBufferSize = 2068;

// Fails the stub check after giving back its work block.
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
    // The stub is larger than 64 KiB here, so the whole 32-bit ArchiveStart is the length; it
    // is read in pieces, since a block of that size may be more than the platform gives.
    DWORD n = TheSfxHeader.ArchiveStart;

    HGLOBAL block = GlobalAlloc(GHND, kLookBehind + kStubPiece);
    if (!block) HeaderCorrupt();
    BYTE* work = (BYTE*)GlobalLock(block);
    if (!work) StubCheckFails(block, false);
    BYTE* piece = work + kLookBehind;

    LONG pos = FileSeek(Sfx.ArchiveFile, 0, 0);
    if (pos != 0 || n == 0) StubCheckFails(block, true);

    // The record is the first place that holds the loaded record's own magic.
    BYTE magic[8];
    for (int i = 0; i < 8; ++i) magic[i] = TheSfxHeader.Magic[i];
    bool found = false;
    DWORD record = 0;

    Sfx.RunningCrc = 0xFFFFFFFF;
    for (DWORD done = 0; done < n;) {
        WORD len = (WORD)(n - done > kStubPiece ? kStubPiece : n - done);
        if (FileRead(Sfx.ArchiveFile, piece, len) != (int16_t)len) StubCheckFails(block, true);

        if (!found) {
            // Positions from the look-behind (none before the first piece) to the last one
            // that leaves 8 bytes.
            DWORD first = done == 0 ? kLookBehind : 0;
            const BYTE* at = work + first;
            const BYTE* last = work + kLookBehind + len - 8;  // the last start that leaves 8
            while (at <= last) {
                at = (const BYTE*)std::memchr(at, magic[0], (size_t)(last - at) + 1);
                if (!at) break;
                if (std::memcmp(at, magic, 8) == 0) {
                    found = true;
                    record = done + (DWORD)(at - work) - kLookBehind;
                    break;
                }
                ++at;
            }
        }
        // The checksum was computed with the record's StubCrc as zero. A magic in the last
        // bytes of the stub has fewer than four of them in the file; only those are cleared.
        if (found) {
            for (DWORD at = record + 8; at < record + 12; ++at)
                if (at >= done && at < done + len) piece[at - done] = 0;
        }
        UpdateCrc(piece, len);
        if (len >= kLookBehind) std::memcpy(work, piece + len - kLookBehind, kLookBehind);
        done += len;
    }
    if (!found) StubCheckFails(block, true);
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
    if ((DWORD)pos != offset || FileRead(Sfx.ArchiveFile, sig, 4) != 4 || sig[0] != 'P' || sig[1] != 'K' ||
        sig[2] != 5 || sig[3] != 6)
        FatalError(GetText(TXT_ZIP_DAMAGED));
}
