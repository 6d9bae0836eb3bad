// What the drivers share among themselves: each driver's table, the drivers this host has,
// the script that all of them take input from, the headless driver's part of the choice and
// the few host facts they need.
#pragma once
#include <cstdio>
#include <string>

#include "platform/drivers/driver.h"
#include "platform/win16.h"

namespace w16::drivers {

extern const Driver kHeadless;  // headless.cpp
extern const Driver kConsole;   // console_posix.cpp
extern const Driver kX11;       // x11_posix.cpp
extern const Driver kWin32;     // desktop_win32.cpp

// ---- The host (host_posix.cpp, host_win32.cpp) ----
// The drivers built for this host, headless first; null-terminated.
extern const Driver* const kHostDrivers[];
// The driver to take when W16_DRIVER names none: a window system's when there is one, else
// the console's on a terminal; null when there is neither (headless, for want of a terminal).
const Driver* DefaultDriver();
// The program's name as it was started (argv[0], or the path of its file), and its last part.
std::string ProgramName();
std::string ProgramShortName();
bool StderrIsTerminal();

// Every name a driver has on some host, for the notice that one is not built for this one.
bool KnownDriverName(const std::string& name);

// The X display opens here (the library loads, DISPLAY names a server that answers); it
// stays open for the x11 driver. Says nothing when it does not.
bool X11Available();

// ---- Input of a window system's drivers (driver.cpp) ----
// A character typed (in the Windows character set) queued as its key: an ASCII character
// with the key it is on and the Shift that gives it (Alt as it was held), any other alone.
// Control characters are not queued (Enter, Tab and the like come as keys; Ctrl+letter is
// nothing the dialogs take): false.
bool QueueTypedChar(unsigned char c, int mods);

// ---- The script (script.cpp) ----
Step ScriptStep(DWORD* until);
bool ScriptBlockedOnBox(DWORD now, DWORD* since);
void ScriptDropStuck(const char* why);  // an error line for the pending action, rest dropped

// ---- Headless ----
// Headless for want of a terminal, with nothing scripted: a dialog would only be cancelled.
void SetHeadlessByDefault(bool byDefault);
void NothingFor(HWND);  // an entry with nothing to do

}  // namespace w16::drivers
