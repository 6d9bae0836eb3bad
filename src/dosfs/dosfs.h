// The file layer: handle operations and error codes, long names, paths and directories,
// over the DOS machine's int 21h.
#pragma once
#include "common/sfx.h"

// Handle operations: -1 on failure, with DosError and ErrNo set.
int16_t FileOpen(LPCSTR ansiPath, WORD flags);
int16_t FileRead(WORD handle, void* buf, WORD count);
int16_t FileWrite(WORD handle, const void* buf, WORD count);
LONG FileSeek(WORD handle, LONG offset, int16_t origin);
int16_t FileClose(WORD handle);
WORD FileSetTime(WORD handle, DWORD dosStamp);
int16_t MapDosError();
WORD SkipLongNames();
[[noreturn]] void ProgramExit(WORD code);

// Paths and directories (paths are passed to DOS unchanged, in the OEM character set).
WORD VolumeHasLongNames();
int16_t ProbePath(LPCSTR path);
int16_t DosPathCall(LPCSTR path, BYTE function);
int16_t MakeDir(LPCSTR path);
int16_t ChangeDir(LPCSTR path);
int16_t ChangeToFolder(LPSTR folder);
void ConvertPathForm(LPSTR dst, LPCSTR src, WORD form);
void ToShortPath(LPSTR dst, LPCSTR src);
void ToLongPath(LPSTR dst, LPCSTR src);
