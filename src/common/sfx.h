// The self-extractor's shared record, constants and fatal-error path.
#pragma once
#include <cstdint>

#include "base/dialog_ids.h"
#include "base/sfx_format.h"
#include "platform/win16.h"

// The record as loaded with the program (defined once, in the stub's initialised data).
extern volatile SfxHeader TheSfxHeader;

// ---- Abort codes ----
#define ABORT_CANCELLED 1
#define ABORT_FAILED 2

// ---- Meter messages ----
#define MTR_SETRANGE 0x0400
#define MTR_GETRANGE 0x0401
#define MTR_SETPOS 0x0402
#define MTR_GETPOS 0x0403

// ---- Open flags of the file layer ----
#define OPN_ACCESS_MASK 0x0003
#define OPN_READ 0x0000
#define OPN_WRITE 0x0001
#define OPN_READWRITE 0x0002
#define OPN_APPEND 0x0008
#define OPN_CREATE 0x0100
#define OPN_TRUNCATE 0x0200
#define OPN_EXCLUSIVE 0x0400
#define OPN_TEXT 0x4000
#define OPN_BINARY 0x8000

// ---- Fixed strings ----
#define SFX_CAPTION "Parvel Self-Extractor"
#define SFX_HEADER_CORRUPT \
    "Parvel Self-Extractor header corrupt.  Possible cause:  bad disk or file transfer error"
#define SFX_NO_MEMORY_RESOURCES "no memory for resources"
#define SFX_NOT_ENOUGH_MEMORY "not enough memory"

// ---- The one process-wide state record ----
struct SfxState {
    // Header and self-check
    WORD ArchiveFile;    // own executable's handle; 0 when not open
    BYTE* SlideWindow;   // 32,776 bytes allocated, 32,768 used
    BYTE* InputBuffer;   // 2,068 allocated, 2,048 used
    BYTE* OutputBuffer;  // 2,068 allocated, 2,048 used
    HLOCAL SlideWindowBlock, InputBufferBlock, OutputBufferBlock;

    // Extraction run
    WORD RunInProgress;

    // Entry extraction
    BYTE LocalHeader[26];
    WORD DataDescriptor;
    WORD PasswordProtected;  // start value from the header flags, then per entry
    char EntryName[261];
    char AnsiName[261];
    WORD OutputFile;      // 0: none
    DWORD FilesUnzipped;  // files written in this run; 32 bits, so it never wraps

    // Buffering
    BYTE* InputCursor;
    WORD InputLeft;
    DWORD EntryBytesLeft;
    BYTE* OutputCursor;
    WORD OutputCount;
    WORD InMemory;
    DWORD BytesDone;
    DWORD LastMeterUpdate;
    HLOCAL DecodeInputBlock;  // work blocks of an in-memory decoding in progress (0: none)
    HLOCAL DecodeOutputBlock;

    // Deflate decoder
    DWORD BitBuffer;
    WORD BitCount;
    WORD WindowPos;
    WORD InByte;

    // CRC-32 and decryption
    DWORD RunningCrc;
    DWORD CipherKeys[3];

    // Settings
    char TargetFolder[SFX_FOLDER_LONGEST + 1];
    char RunAfterCommand[SFX_RUN_LONGEST + 1];
    HLOCAL StartupMessage;  // 0: none

    // File layer
    WORD DosError;
    int16_t ErrNo;
    WORD LongNameFirstQuery;  // starts at 1
    WORD LongNameSkip;        // starts at 0
    BYTE ProbeRecord[318];

    // Texts
    char* TextTable;
    HLOCAL TextTableBlock;

    // Process set-up
    HINSTANCE Instance;
    char OwnPath[261];
    char* CustomTitle;     // global block of SFX_TITLE_LONGEST + 1 bytes
    char* MessageScratch;  // 500-byte global block
    WORD AutoMode;
    WORD OverwriteWithoutPrompt;
    WORD No3dControls;
    HINSTANCE Ctl3dLibrary;
    WORD Ctl3dRegistered;
    FARPROC Ctl3dUnregister;
    CATCHBUF RecoveryPoint;

    // Main dialog
    HWND MainDialog;
    char RunAfterLabel[100];
    WORD MeterShown;
    WORD MeterTimer;

    // Password dialog
    char* Password;  // null: none
};

extern SfxState Sfx;
extern DWORD CrcTable[256];  // a block of its own, filled by BuildCrcTable

void ResetSfxState();  // the state of a freshly loaded program (tests use it)

// Reports a fatal condition and unwinds to the recovery point in force with ABORT_FAILED.
[[noreturn]] void FatalError(LPCSTR message);
