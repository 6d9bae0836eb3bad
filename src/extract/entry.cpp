// Entry extraction: one local header and its name, the decisions about the entry (safe name,
// target path, file in use, directories, overwrite, password), and the file written from it.
#include <cstring>

#include "dosfs/dosfs.h"
#include "extract/extract.h"
#include "extract/texts.h"

namespace {

WORD GetWord(const BYTE* p) { return (WORD)(p[0] | (p[1] << 8)); }
DWORD GetDword(const BYTE* p) { return GetWord(p) | ((DWORD)GetWord(p + 2) << 16); }

// Offsets in LocalHeader (the 26 bytes behind the signature).
const int kFlags = 2;
const int kMethod = 4;
const int kTime = 6;
const int kDate = 8;
const int kCrc = 10;
const int kCompressedSize = 14;
const int kNameLength = 22;
const int kExtraLength = 24;

const WORD kFlagEncrypted = 0x0001;
const WORD kFlagDescriptor = 0x0008;

const WORD kNameKept = 260;  // characters of a name that EntryName holds
const int kPathLimit = 259;  // longest target path the file layer takes
const WORD kOutputChunk = 2048;

// Set by JoinTargetPath when nothing was left of a stored name once the parts that could lead
// outside the target folder were dropped.
bool NameLeftEmpty = false;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }
bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

[[noreturn]] void FailOutputFile() {
    OemToAnsi(Sfx.EntryName, Sfx.AnsiName);
    wsprintf(Sfx.MessageScratch, GetText(TXT_CANNOT_CREATE_FILE), Sfx.AnsiName);
    FatalError(Sfx.MessageScratch);
}

// Removes, in place, what would place the entry outside the target folder: drive prefixes and
// separators at the start, and every "." and ".." component. Other parts stay as stored.
void DropUnsafeParts(char* name) {
    const char* src = name;
    for (;;) {
        if (IsAsciiLetter(src[0]) && src[1] == ':')
            src += 2;
        else if (IsSeparator(src[0]))
            src += 1;
        else
            break;
    }
    char out[261];
    int n = 0;
    while (*src) {
        const char* end = src;
        while (*end && !IsSeparator(*end)) ++end;
        int len = (int)(end - src);
        bool dots = (len == 1 && src[0] == '.') || (len == 2 && src[0] == '.' && src[1] == '.');
        int separator = n > 0 ? 1 : 0;
        if (!dots && n + separator + len + 1 <= (int)sizeof out) {
            if (separator) out[n++] = src[-1];  // the separator in front of this component
            std::memcpy(out + n, src, len);
            n += len;
        }
        src = *end ? end + 1 : end;
    }
    out[n] = 0;
    std::memcpy(name, out, n + 1);
}

// The compressed size is an unsigned count, but a relative seek takes a signed offset: a size of
// 2 GiB or more is passed over in steps, so that it never becomes a move backwards.
void SkipEntryData() {
    DWORD left = Sfx.EntryBytesLeft;
    while (left > 0x7FFFFFFFUL) {
        FileSeek(Sfx.ArchiveFile, 0x7FFFFFFFL, 1);
        left -= 0x7FFFFFFFUL;
    }
    FileSeek(Sfx.ArchiveFile, (LONG)left, 1);
}

// Decides what becomes of the current entry and writes it; leaves ArchiveFile behind its data.
void HandleEntry(BOOL nameTooLong) {
    // A name cut to fit EntryName would name another file: such an entry is not written.
    if (nameTooLong) FailOutputFile();

    if (!VolumeHasLongNames()) {
        OemToAnsi(Sfx.EntryName, Sfx.AnsiName);
        for (char* p = Sfx.AnsiName; *p; ++p) {
            if (*p == '/')
                *p = '\\';
            else if (IsBadNameChar((BYTE)*p))
                *p = '_';
        }
        AnsiToOem(Sfx.AnsiName, Sfx.EntryName);
    }
    JoinTargetPath();
    // Nothing left of the name: nothing is written, and the walk goes on behind the data.
    if (NameLeftEmpty || FileInUse()) {
        SkipEntryData();
        return;
    }
    CreateParentDirs();
    if (!ConfirmOverwrite()) {
        SkipEntryData();
        return;
    }
    if (Sfx.PasswordProtected && !ReadEncryptionHeader())
        FatalError(GetText(Sfx.Password ? TXT_INCORRECT_PASSWORD : TXT_NO_PASSWORD));
    ExtractEntryData();
}

}  // namespace

BOOL ReadEntryName(WORD count, BYTE* lastByte) {
    WORD kept = count > kNameKept ? kNameKept : count;
    ReadName(Sfx.EntryName, kept);
    if (lastByte) *lastByte = kept ? (BYTE)Sfx.EntryName[kept - 1] : 0;
    if (kept == count) return FALSE;
    char rest[kNameKept + 1];
    for (WORD left = count - kept; left;) {
        WORD piece = left > kNameKept ? kNameKept : left;
        ReadName(rest, piece);
        if (lastByte) *lastByte = (BYTE)rest[piece - 1];
        left -= piece;
    }
    return TRUE;
}

void ProcessLocalEntry() {
    if (FileRead(Sfx.ArchiveFile, Sfx.LocalHeader, 26) != 26) ReadError();
    Sfx.EntryBytesLeft = GetDword(Sfx.LocalHeader + kCompressedSize);
    WORD flags = GetWord(Sfx.LocalHeader + kFlags);
    Sfx.PasswordProtected = (flags & kFlagEncrypted) ? 1 : 0;
    Sfx.DataDescriptor = (flags & kFlagDescriptor) ? 1 : 0;

    BYTE last = 0;
    BOOL tooLong = ReadEntryName(GetWord(Sfx.LocalHeader + kNameLength), &last);
    FileSeek(Sfx.ArchiveFile, GetWord(Sfx.LocalHeader + kExtraLength), 1);

    // A directory entry: nothing is made for it, and its data (normally none) is not skipped.
    int len = lstrlen(Sfx.EntryName);
    bool directory = tooLong ? IsSeparator((char)last) : (len > 0 && IsSeparator(Sfx.EntryName[len - 1]));
    if (!directory) HandleEntry(tooLong);

    if (Sfx.DataDescriptor) FileSeek(Sfx.ArchiveFile, 16, 1);
}

BOOL IsBadNameChar(BYTE c) {
    if (c >= 0x80) return FALSE;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return FALSE;
    return std::strchr("!#$%&'()-.:@\\^_`{}~", c) == nullptr || c == 0;
}

void JoinTargetPath() {
    bool wasEmpty = Sfx.EntryName[0] == 0;
    DropUnsafeParts(Sfx.EntryName);
    NameLeftEmpty = !wasEmpty && Sfx.EntryName[0] == 0;

    // Room for the longest folder, a separator and the longest name.
    char path[sizeof Sfx.TargetFolder + 1 + sizeof Sfx.EntryName];
    int n = 0;
    if (Sfx.TargetFolder[0]) {
        n = (int)strnlen(Sfx.TargetFolder, sizeof Sfx.TargetFolder - 1);
        std::memcpy(path, Sfx.TargetFolder, n);
        if (!IsSeparator(path[n - 1])) path[n++] = '\\';
        const char* name = Sfx.EntryName;
        if (IsSeparator(name[0])) ++name;
        int len = lstrlen(name);
        std::memcpy(path + n, name, len);
        n += len;
    } else {
        n = lstrlen(Sfx.EntryName);
        std::memcpy(path, Sfx.EntryName, n);
    }
    path[n] = 0;
    for (char* p = path; *p; ++p)
        if (*p == '/') *p = '\\';

    bool tooLong = n > kPathLimit;
    if (tooLong) n = kNameKept;
    std::memcpy(Sfx.EntryName, path, n);
    Sfx.EntryName[n] = 0;
    // A path the file layer cannot take is not cut to another file's name: the entry fails.
    if (tooLong && !NameLeftEmpty) FailOutputFile();
}

BOOL FileInUse() {
    char moduleFile[261];
    moduleFile[0] = 0;
    HMODULE module = GetModuleHandle(Sfx.EntryName);
    if (module) GetModuleFileName(module, moduleFile, sizeof moduleFile);
    if (!module || lstrcmpi(moduleFile, Sfx.EntryName) != 0) return FALSE;

    wsprintf(Sfx.MessageScratch, GetText(TXT_FILE_IN_USE), Sfx.EntryName);
    if (MessageBox(Sfx.MainDialog, Sfx.MessageScratch, SFX_CAPTION, MB_OKCANCEL) != IDOK)
        Throw(&Sfx.RecoveryPoint, ABORT_CANCELLED);
    return TRUE;
}

void CreateParentDirs() {
    char copy[sizeof Sfx.EntryName];
    lstrcpy(copy, Sfx.EntryName);
    char* p = copy;
    if (IsSeparator(*p)) ++p;
    char* name = (char*)LastPathComponent(copy);
    for (; p < name; ++p) {
        if (!IsSeparator(*p)) continue;
        *p = 0;
        bool bareDrive = lstrlen(copy) == 2 && copy[1] == ':';
        if (ProbePath(copy) == -1 && !bareDrive && MakeDir(copy) != 0) {
            char ansi[sizeof copy];
            OemToAnsi(copy, ansi);
            wsprintf(Sfx.MessageScratch, GetText(TXT_CANNOT_CREATE_FOLDER), ansi);
            FatalError(Sfx.MessageScratch);
        }
        *p = '\\';
    }
}

BOOL ConfirmOverwrite() {
    if (Sfx.OverwriteWithoutPrompt) return TRUE;
    if (ProbePath(Sfx.EntryName) == -1) return TRUE;
    if (Sfx.MeterShown) {
        // As at an output flush: without a total size the meter keeps the position it has.
        DWORD total = TheSfxHeader.TotalSize;
        if (total != 0) {
            uint64_t percent = (uint64_t)Sfx.BytesDone * 100u / total;
            SendDlgItemMessage(Sfx.MainDialog, IDC_METER, MTR_SETPOS, (WPARAM)(percent & 0xFFFF), 0);
        }
        InvalidateRect(GetDlgItem(Sfx.MainDialog, IDC_METER), nullptr, FALSE);
    }
    OemToAnsi(Sfx.EntryName, Sfx.AnsiName);
    wsprintf(Sfx.MessageScratch, GetText(TXT_ASK_OVERWRITE), Sfx.AnsiName);
    int answer = MessageBox(Sfx.MainDialog, Sfx.MessageScratch, SFX_CAPTION, MB_YESNOCANCEL);
    if (answer == IDCANCEL) Throw(&Sfx.RecoveryPoint, ABORT_CANCELLED);
    return answer == IDYES;
}

int ReadEncryptionHeader() {
    if (!Sfx.Password) return 0;
    // An entry too short to hold its header is treated as a header that cannot be read whole,
    // rather than reading the records behind it as the entry's data.
    if (Sfx.EntryBytesLeft < 12) ReadError();
    BYTE header[12];
    if (FileRead(Sfx.ArchiveFile, header, 12) != 12) ReadError();
    Sfx.EntryBytesLeft -= 12;
    return CheckPasswordHeader(header) == 0 ? 1 : 0;
}

void CreateOutputFile() {
    OemToAnsi(Sfx.EntryName, Sfx.AnsiName);
    int16_t h = FileOpen(Sfx.AnsiName, OPN_BINARY | OPN_TRUNCATE | OPN_CREATE | OPN_READWRITE);
    if (h == -1) FailOutputFile();
    Sfx.OutputFile = (WORD)h;
}

namespace {

// A stored entry's bytes go from the input chunks to the output buffer as a loop over
// NextInputByte would take them, a run at a time: each chunk read when the last is used up
// and another byte is wanted, each 2,048-byte write when the buffer is full, in that order.
void CopyStored() {
    for (;;) {
        if (Sfx.InputLeft == 0 && RefillInput() == 0) return;
        WORD run = (WORD)(kOutputChunk - Sfx.OutputCount);
        if (run > Sfx.InputLeft) run = Sfx.InputLeft;
        std::memcpy(Sfx.OutputCursor, Sfx.InputCursor, run);
        Sfx.OutputCursor += run;
        Sfx.InputCursor += run;
        Sfx.InputLeft = (WORD)(Sfx.InputLeft - run);
        Sfx.OutputCount = (WORD)(Sfx.OutputCount + run);
        if (Sfx.OutputCount == kOutputChunk) FlushOutput();
    }
}

}  // namespace

void ExtractEntryData() {
    Sfx.InputLeft = 0;
    Sfx.OutputCount = 0;
    Sfx.OutputCursor = Sfx.OutputBuffer;
    Sfx.RunningCrc = 0xFFFFFFFF;
    CreateOutputFile();

    if (Sfx.EntryBytesLeft != 0) {
        switch (GetWord(Sfx.LocalHeader + kMethod)) {
            case 0:
                ShowUnzipping();
                CopyStored();
                break;
            case 8:
                ShowUnzipping();
                Inflate();  // damaged data shows as a CRC mismatch below
                break;
            default: FatalError(GetText(TXT_UNSUPPORTED_METHOD));
        }
    }
    Sfx.FilesUnzipped++;

    // The last, partial buffer: checksummed and written here, not counted as progress.
    if (Sfx.OutputCount > 0) {
        UpdateCrc(Sfx.OutputBuffer, Sfx.OutputCount);
        CheckWrite(FileWrite(Sfx.OutputFile, Sfx.OutputBuffer, Sfx.OutputCount));
    }
    SetOutputFileTime();
    FileClose(Sfx.OutputFile);
    Sfx.OutputFile = 0;

    DWORD crc = ~Sfx.RunningCrc;
    DWORD stored = GetDword(Sfx.LocalHeader + kCrc);
    if (crc != stored) {
        wsprintf(Sfx.MessageScratch, GetText(TXT_BAD_CRC), Sfx.AnsiName, crc, stored);
        FatalError(Sfx.MessageScratch);
    }
}

void SetOutputFileTime() {
    DWORD stamp = GetWord(Sfx.LocalHeader + kTime) | ((DWORD)GetWord(Sfx.LocalHeader + kDate) << 16);
    FileSetTime(Sfx.OutputFile, stamp);
}

LPCSTR LastPathComponent(LPCSTR path) {
    for (int i = lstrlen(path) - 1; i >= 1; --i)
        if (IsSeparator(path[i])) return path + i + 1;
    return path;
}

void FormatUnzipping(LPSTR dst) { wsprintf(dst, GetText(TXT_UNZIPPING), LastPathComponent(Sfx.AnsiName)); }

void ShowUnzipping() {
    char text[300];
    FormatUnzipping(text);
    if (Sfx.MeterShown) return;  // the meter shows the text itself while it is up
    SetDlgItemText(Sfx.MainDialog, IDC_STATUS, text);
    InvalidateRect(GetDlgItem(Sfx.MainDialog, IDC_STATUS), nullptr, FALSE);
}
