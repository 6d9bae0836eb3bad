// What the drivers share among themselves: each driver's table, the script that both take
// input from, and the headless driver's part of the choice.
#pragma once
#include <string>

#include "platform/drivers/driver.h"
#include "platform/win16.h"

namespace w16::drivers {

extern const Driver kHeadless;  // headless.cpp
extern const Driver kConsole;   // console.cpp
extern const Driver kX11;       // x11.cpp

// The X display opens here (the library loads, DISPLAY names a server that answers); it
// stays open for the x11 driver. Says nothing when it does not.
bool X11Available();

// ---- The script (script.cpp) ----
Step ScriptStep(DWORD* until);
bool ScriptBlockedOnBox(DWORD now, DWORD* since);
void ScriptDropStuck(const char* why);  // an error line for the pending action, rest dropped

// ---- Headless ----
// Headless for want of a terminal, with nothing scripted: a dialog would only be cancelled.
void SetHeadlessByDefault(bool byDefault);
void NothingFor(HWND);  // an entry with nothing to do

}  // namespace w16::drivers
