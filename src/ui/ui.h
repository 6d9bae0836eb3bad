// The user interface: start-up and shutdown, main dialog, meter and
// password dialog.
#pragma once
#include "common/sfx.h"
#include "extract/texts.h"  // the texts and templates the dialogs show

// Start-up and shutdown
int TaskMain();  // the platform's task start-up calling WinMain
int WinMain(HINSTANCE inst, HINSTANCE prev, LPSTR cmdLine, int show);
void ParseCommandLine(LPSTR cmdLine);
void Setup3dControls(BOOL load, HINSTANCE inst);
void CloseExtractor();

// Main dialog
BOOL MainDialogProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
void ShowHelp();
int RunCommand(LPCSTR cmd);
int RunZipUtility();

// Meter
ATOM RegisterMeterClass(HINSTANCE inst);
LRESULT MeterWndProc(HWND w, UINT msg, WPARAM wp, LPARAM lp);
HFONT SelectMeterFont(HDC dc, HFONT font, BOOL create);

// Password dialog
BOOL AskPassword(HWND owner);
BOOL PasswordDialogProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
