// The extraction engine: header and self-check, record walk, entries, buffering, Deflate,
// CRC-32, traditional decryption, settings and the engine's start-up.
#pragma once
#include "common/sfx.h"

// CRC-32
void BuildCrcTable();
void UpdateCrc(const BYTE* p, WORD count);

// Traditional decryption
void InitKeys(LPCSTR password);
void UpdateKeys(BYTE c);
BYTE DecryptByte();
int16_t CheckPasswordHeader(const BYTE* header);

// Buffering
WORD NextInputByte(WORD* dst);
WORD RefillInput();
void FlushWindow(WORD count);
void FlushOutput();
void ReadName(char* dst, WORD count);
void CheckWrite(int16_t result);
[[noreturn]] void ReadError();
BOOL PumpMessages();
// In-memory decoding: inflate `inputLen` bytes at `input` into `output` (caller-sized);
// `inBlock`/`outBlock` are registered as the work blocks FatalError releases (0: none).
void InflateInMemory(BYTE* input, WORD inputLen, BYTE* output, HLOCAL inBlock, HLOCAL outBlock);
// The same into a destination of `outputSize` bytes: output beyond them is dropped (without
// a size, the destination is bounded by the end of `outBlock`, when one is given).
void InflateInMemory(BYTE* input, WORD inputLen, BYTE* output, WORD outputSize, HLOCAL inBlock,
                     HLOCAL outBlock);

// Deflate decoder
WORD Inflate();

// Header and self-check
void OpenSelf();
void VerifyStub();
void AllocIoBuffers();
void CheckEndRecord();
[[noreturn]] void HeaderCorrupt();

// Record walk and entries
int RunExtraction();
void WalkRecords();
void ProcessLocalEntry();
void SkipCentralRecord();
void ReadEndRecord();
// Reads a stored name of `count` bytes into EntryName, keeping at most 260 of them and reading
// past the rest; TRUE when it was longer. `lastByte` (may be null) gets its last stored byte.
BOOL ReadEntryName(WORD count, BYTE* lastByte);
BOOL IsBadNameChar(BYTE c);
void JoinTargetPath();
BOOL FileInUse();
void CreateParentDirs();
BOOL ConfirmOverwrite();
int ReadEncryptionHeader();
void CreateOutputFile();
void ExtractEntryData();
void SetOutputFileTime();
LPCSTR LastPathComponent(LPCSTR path);
void FormatUnzipping(LPSTR dst);
void ShowUnzipping();

// Settings and start-up
void OpenExtractor();
void ReadSettings();
