// The user interface: texts and templates, start-up and shutdown, main dialog, meter and
// password dialog.
#pragma once
#include "common/sfx.h"

// Text table (decoded at start-up) and the two compressed streams compiled into the stub.
extern const BYTE TextTableStream[];
extern const WORD TextTableStreamSize;     // compressed bytes
extern const WORD TextTableDecodedSize;    // decoded bytes (texts and main template)
extern const WORD TextOffsets[38];
extern const BYTE PasswordTemplateStream[];
extern const WORD PasswordTemplateStreamSize;
extern const WORD PasswordTemplateDecodedSize;
#define TEXT_TABLE_BLOCK 3256
#define PASSWORD_TEMPLATE_BLOCK 600

void DecodeTextTable();
LPSTR GetText(WORD index);

// Start-up and shutdown
int TaskMain();                           // the platform's task start-up calling WinMain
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
