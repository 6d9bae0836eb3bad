// One extraction run: the run's recovery point, and the walk over the ZIP records from the
// archive start, strictly in file order, up to the end-of-central-directory record.
#include <cstring>

#include "dosfs/dosfs.h"
#include "extract/extract.h"
#include "extract/texts.h"

namespace {

WORD GetWord(const BYTE* p) { return (WORD)(p[0] | (p[1] << 8)); }

const BYTE kLocalHeaderSig[4] = {'P', 'K', 3, 4};
const BYTE kCentralHeaderSig[4] = {'P', 'K', 1, 2};
const BYTE kEndRecordSig[4] = {'P', 'K', 5, 6};
const BYTE kSpanMarkerSig[4] = {'P', 'K', '0', '0'};

// Offsets in the 42 bytes of a central directory header behind its signature.
const int kCentralNameLength = 24;
const int kCentralExtraLength = 26;
const int kCentralCommentLength = 28;
// Offset of the comment length in the 18 bytes of the end record behind its signature.
const int kEndCommentLength = 16;

void ReadRecord(BYTE* dst, WORD count) {
    if (FileRead(Sfx.ArchiveFile, dst, count) != (int16_t)count) ReadError();
}

void SkipForward(WORD count) { FileSeek(Sfx.ArchiveFile, count, 1); }

}  // namespace

int RunExtraction() {
    Sfx.RunInProgress = 1;
    int code = CatchCall(&Sfx.RecoveryPoint, [] {
        SetCursor(LoadCursor(0, IDC_WAIT));
        DWORD start = TheSfxHeader.ArchiveStart;
        LONG pos = FileSeek(Sfx.ArchiveFile, (LONG)start, 0);
        if ((DWORD)pos != start) FatalError(GetText(TXT_IO_ERROR));
        WalkRecords();
    });
    if (code != 0) {
        SetCursor(LoadCursor(0, IDC_WAIT));
        // The partly written file stays on disk; only its handle goes.
        if (Sfx.OutputFile) {
            FileClose(Sfx.OutputFile);
            Sfx.OutputFile = 0;
        }
    }
    SetCursor(LoadCursor(0, IDC_ARROW));
    Sfx.RunInProgress = 0;
    return code;
}

void WalkRecords() {
    for (;;) {
        BYTE sig[4];
        ReadRecord(sig, 4);
        if (std::memcmp(sig, kLocalHeaderSig, 4) == 0) {
            ProcessLocalEntry();
        } else if (std::memcmp(sig, kCentralHeaderSig, 4) == 0) {
            SkipCentralRecord();
        } else if (std::memcmp(sig, kEndRecordSig, 4) == 0) {
            ReadEndRecord();
            return;
        } else if (std::memcmp(sig, kSpanMarkerSig, 4) != 0) {
            FatalError(GetText(TXT_INVALID_ZIP_HEADER));
        }
    }
}

void SkipCentralRecord() {
    BYTE record[42];
    ReadRecord(record, 42);
    ReadEntryName(GetWord(record + kCentralNameLength), nullptr);
    SkipForward(GetWord(record + kCentralExtraLength));
    SkipForward(GetWord(record + kCentralCommentLength));
}

void ReadEndRecord() {
    BYTE record[18];
    ReadRecord(record, 18);
    SkipForward(GetWord(record + kEndCommentLength));
}
