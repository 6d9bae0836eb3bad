// Pieces that the user interface's own files share, and that its unit tests reach.
#pragma once
#include "common/sfx.h"

// The outcome of the last Unzip: 0 after a successful run (or before any), else the run's
// abort code; ABORT_FAILED also when the password dialog or the main dialog could not be
// had for lack of memory. WinMain returns it as the exit code once the main dialog has
// ended, so that an unattended program that did not unzip does not report success.
extern WORD LastRunResult;

// Centres a dialog on the screen without resizing or activating it.
void CenterDialog(HWND dlg);

// Formats with wsprintf into a scratch large enough for any wsprintf output, then copies at
// most size-1 characters and a zero into dst: a text longer than its buffer is cut there.
void FormatText(LPSTR dst, int size, LPCSTR format, ...);

// Turns TargetFolder into the folder the main dialog shows first ("." is the program's own
// directory; empty is TEMP from the environment, else the Windows directory's TEMP).
void ResolveDefaultFolder();

// Sizes of the dialogs' fixed buffers.
#define FORMAT_BUFFER 300
#define HELP_BUFFER 500
#define WSPRINTF_LIMIT 1024
#define METER_TIMER_ID 69
#define METER_TIMER_MS 500
