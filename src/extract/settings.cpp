// The engine's start-up over the program's own file, and the settings block behind the stub:
// one Deflate stream of zero-ended strings distributed into the settings fields.
#include <cstring>

#include "dosfs/dosfs.h"
#include "extract/extract.h"
#include "extract/texts.h"

namespace {

const WORD kSettingsArea = SFX_SETTINGS_LIMIT;
const WORD kStartupMessageBlock = SFX_MESSAGE_LONGEST + 1;
const WORD kCustomTitleBlock = SFX_TITLE_LONGEST + 1;

// Copies the zero-ended string at `src` (at most `left` bytes of it) into a field of `size`
// bytes, cut to the field. Returns the bytes of the string and its terminator.
WORD TakeString(const char* src, WORD left, char* dst, WORD size) {
    WORD len = (WORD)strnlen(src, left);
    if (dst) {
        WORD copied = len < size ? len : (WORD)(size - 1);
        std::memcpy(dst, src, copied);
        dst[copied] = 0;
    }
    return len < left ? (WORD)(len + 1) : len;
}

}  // namespace

void OpenExtractor() {
    BuildCrcTable();
    OpenSelf();
    if (TheSfxHeader.StubCrc != 0) VerifyStub();
    AllocIoBuffers();
    DecodeTextTable();
    ReadSettings();
    if (TheSfxHeader.EndRecordOffset != 0) CheckEndRecord();
}

void ReadSettings() {
    DWORD offset = TheSfxHeader.SettingsOffset;
    if (offset == 0) return;
    DWORD start = TheSfxHeader.ArchiveStart;

    // The full 32-bit offsets give the length; where both fit in 16 bits this is the same as
    // the 16-bit difference. A block that would end before it begins is a damaged header.
    if (offset > start) HeaderCorrupt();
    DWORD length = start - offset;
    // A block longer than its area is read only as far as the area goes.
    WORD count = (WORD)(length > kSettingsArea ? kSettingsArea : length);

    BYTE input[kSettingsArea];
    LONG pos = FileSeek(Sfx.ArchiveFile, (LONG)offset, 0);
    if ((DWORD)pos != offset) HeaderCorrupt();
    if (FileRead(Sfx.ArchiveFile, input, count) != (int16_t)count) HeaderCorrupt();

    // Output past the area is dropped; strings missing from the block read as empty ones.
    BYTE output[kSettingsArea] = {};
    InflateInMemory(input, count, output, kSettingsArea, 0, 0);  // damage shows in the stub check

    const char* p = (const char*)output;
    WORD left = kSettingsArea;
    WORD used = TakeString(p, left, Sfx.TargetFolder, sizeof Sfx.TargetFolder);
    p += used, left -= used;
    used = TakeString(p, left, Sfx.RunAfterCommand, sizeof Sfx.RunAfterCommand);
    p += used, left -= used;
    used = TakeString(p, left, nullptr, 0);  // reserved
    p += used, left -= used;

    Sfx.StartupMessage = 0;
    if (left > 0 && *p) {
        Sfx.StartupMessage = LocalAlloc(LPTR, kStartupMessageBlock);
        // Without its block the message cannot be shown, and start-up does not go on silently.
        if (!Sfx.StartupMessage) FatalError(SFX_NOT_ENOUGH_MEMORY);
        char* message = (char*)LocalLock(Sfx.StartupMessage);
        used = TakeString(p, left, message, kStartupMessageBlock);
        LocalUnlock(Sfx.StartupMessage);
    } else {
        used = TakeString(p, left, nullptr, 0);
    }
    p += used, left -= used;

    if ((TheSfxHeader.Flags & SFX_CUSTOM_TITLE) && Sfx.CustomTitle)
        TakeString(p, left, Sfx.CustomTitle, kCustomTitleBlock);
}
