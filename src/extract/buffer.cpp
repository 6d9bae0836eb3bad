// Every byte the engine reads from the archive and writes to a file passes through here:
// 2,048-byte input chunks (decrypted in place as they arrive), 2,048-byte output writes with
// the progress count, the meter, the CRC and a drain of the message queue after each write.
// The in-memory mode inflates a block already in memory into another block.
#include <cstring>

#include "dosfs/dosfs.h"
#include "extract/extract.h"
#include "extract/texts.h"

namespace {

constexpr WORD kChunk = 2048;
constexpr DWORD kMeterStep = 65536;

// End of the destination of the in-memory decoding in progress (null: not bounded).
BYTE* g_memoryEnd = nullptr;

}  // namespace

WORD NextInputByte(WORD* dst) {
    if (Sfx.InputLeft == 0 && RefillInput() == 0) return 0;
    *dst = *Sfx.InputCursor++;
    --Sfx.InputLeft;
    return 8;
}

WORD RefillInput() {
    if (Sfx.EntryBytesLeft == 0) {
        Sfx.InputLeft = 0;
        return 0;
    }
    WORD n = Sfx.EntryBytesLeft > kChunk ? kChunk : (WORD)Sfx.EntryBytesLeft;
    int16_t got = FileRead(Sfx.ArchiveFile, Sfx.InputBuffer, n);
    if (got < 0 || (WORD)got != n) ReadError();
    Sfx.EntryBytesLeft -= n;
    Sfx.InputCursor = Sfx.InputBuffer;
    Sfx.InputLeft = n;
    if (Sfx.PasswordProtected) {
        BYTE* p = Sfx.InputBuffer;
        for (WORD i = 0; i < n; ++i) {
            p[i] = (BYTE)(p[i] ^ DecryptByte());
            UpdateKeys(p[i]);
        }
    }
    return n;
}

void FlushWindow(WORD count) {
    const BYTE* from = Sfx.SlideWindow;
    WORD left = count;
    while (left > 0) {
        if (Sfx.OutputCount >= kChunk) {  // a full buffer left by a caller goes out first
            FlushOutput();
            continue;
        }
        WORD piece = (WORD)(kChunk - Sfx.OutputCount);
        if (piece > left) piece = left;
        WORD copied = piece;
        if (Sfx.InMemory && g_memoryEnd) {
            // The destination has a fixed size: output beyond its end is dropped.
            size_t room = (size_t)(g_memoryEnd - Sfx.OutputCursor);
            if (copied > room) copied = (WORD)room;
        }
        std::memcpy(Sfx.OutputCursor, from, copied);
        Sfx.OutputCursor += copied;
        Sfx.OutputCount = (WORD)(Sfx.OutputCount + piece);
        from += piece;
        left = (WORD)(left - piece);
        if (Sfx.OutputCount == kChunk) FlushOutput();
    }
}

void FlushOutput() {
    if (Sfx.InMemory) {
        Sfx.OutputCount = 0;
        return;
    }
    Sfx.BytesDone += Sfx.OutputCount;
    if (Sfx.BytesDone >= (DWORD)(Sfx.LastMeterUpdate + kMeterStep)) {
        Sfx.LastMeterUpdate = Sfx.BytesDone;
        // Without a total size no position can be computed: the meter keeps the one it has.
        if (Sfx.MeterShown && TheSfxHeader.TotalSize != 0) {
            uint64_t percent = (uint64_t)Sfx.BytesDone * 100u / TheSfxHeader.TotalSize;
            SendDlgItemMessage(Sfx.MainDialog, IDC_METER, MTR_SETPOS, (WPARAM)(percent & 0xFFFF), 0);
        }
        InvalidateRect(GetDlgItem(Sfx.MainDialog, IDC_METER), nullptr, FALSE);
    }
    UpdateCrc(Sfx.OutputBuffer, Sfx.OutputCount);
    CheckWrite(FileWrite(Sfx.OutputFile, Sfx.OutputBuffer, Sfx.OutputCount));
    Sfx.OutputCursor = Sfx.OutputBuffer;
    Sfx.OutputCount = 0;
}

void ReadName(char* dst, WORD count) {
    int16_t got = FileRead(Sfx.ArchiveFile, dst, count);
    if (got == -1 || (WORD)got != count) ReadError();
    dst[count] = 0;
}

void CheckWrite(int16_t result) {
    if (result == -1 || (WORD)result != Sfx.OutputCount) {
        wsprintf(Sfx.MessageScratch, GetText(TXT_WRITE_ERROR), Sfx.AnsiName);
        FatalError(Sfx.MessageScratch);
    }
    if (PumpMessages()) Throw(&Sfx.RecoveryPoint, ABORT_FAILED);
}

void ReadError() {
    wsprintf(Sfx.MessageScratch, GetText(TXT_READ_ERROR), Sfx.OwnPath);
    FatalError(Sfx.MessageScratch);
}

BOOL PumpMessages() {
    MSG msg;
    while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
        switch (msg.message) {
            case WM_MOUSEMOVE:
            case WM_NCMOUSEMOVE: SetCursor(LoadCursor(0, IDC_WAIT)); continue;
            case WM_CHAR:
                if (!((DWORD)msg.lParam & 0x80000000u)) continue;
                [[fallthrough]];
            case WM_LBUTTONDOWN:
            case WM_LBUTTONDBLCLK:
            case WM_NCLBUTTONDOWN:
            case WM_NCLBUTTONDBLCLK:
            case WM_KEYDOWN:
                // Clicks and keys on the dialog or its controls ask; elsewhere they are dropped.
                if (msg.hwnd != Sfx.MainDialog && GetParent(msg.hwnd) != Sfx.MainDialog) continue;
                return MessageBox(Sfx.MainDialog, GetText(TXT_ASK_ABORT), SFX_CAPTION,
                                  MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
            default:
                TranslateMessage(&msg);
                DispatchMessage(&msg);
                continue;
        }
    }
    return FALSE;
}

namespace {

void RunInMemory(BYTE* input, WORD inputLen, BYTE* output, BYTE* outputEnd, HLOCAL inBlock, HLOCAL outBlock) {
    // The in-memory input ends with the block: the look-ahead past a stream's last code must
    // not read (or fail to read) the archive, so no entry's bytes are pending meanwhile.
    struct Scope {
        DWORD savedEntryBytesLeft = Sfx.EntryBytesLeft;
        ~Scope() {
            Sfx.InMemory = 0;
            Sfx.InputCursor = nullptr;
            Sfx.InputLeft = 0;
            Sfx.OutputCursor = nullptr;
            Sfx.OutputCount = 0;
            Sfx.EntryBytesLeft = savedEntryBytesLeft;
            Sfx.DecodeInputBlock = 0;
            Sfx.DecodeOutputBlock = 0;
            g_memoryEnd = nullptr;
        }
    } scope;
    Sfx.EntryBytesLeft = 0;
    Sfx.DecodeInputBlock = inBlock;
    Sfx.DecodeOutputBlock = outBlock;
    Sfx.InputCursor = input;
    Sfx.InputLeft = inputLen;
    Sfx.OutputCursor = output;
    Sfx.OutputCount = 0;
    g_memoryEnd = outputEnd;
    Sfx.InMemory = 1;
    Inflate();
}

}  // namespace

void InflateInMemory(BYTE* input, WORD inputLen, BYTE* output, WORD outputSize, HLOCAL inBlock,
                     HLOCAL outBlock) {
    RunInMemory(input, inputLen, output, output + outputSize, inBlock, outBlock);
}

void InflateInMemory(BYTE* input, WORD inputLen, BYTE* output, HLOCAL inBlock, HLOCAL outBlock) {
    // Without a stated size the output may fill the rest of its block, when there is one.
    BYTE* end = nullptr;
    if (BYTE* block = outBlock ? static_cast<BYTE*>(LocalLock(outBlock)) : nullptr) {
        end = block + LocalSize(outBlock);
        if (output < block || output > end) end = nullptr;
    }
    RunInMemory(input, inputLen, output, end, inBlock, outBlock);
}
