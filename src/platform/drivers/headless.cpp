// The headless driver: no terminal. Input comes from the script alone; USER logs every
// dialog and message box (on stderr, or in the file W16_LOG names). When the driver was
// taken for want of a terminal and nothing is scripted, a dialog that waits for input ends
// the program with a notice.
#include <cstdio>
#include <cstdlib>

#include "platform/drivers/drivers_internal.h"

namespace w16::drivers {

namespace {

bool g_byDefault = false;  // chosen because no driver was named (headless: no terminal)

bool Select() { return true; }
void Nothing() {}
void Reset() { g_byDefault = false; }
bool NothingShown() { return true; }
bool NoInput(int) { return false; }

// The headless driver taken for want of a terminal, with nothing scripted: the dialog would
// only be cancelled. Say how to run unattended instead, and end.
void NoInputForDialog() {
    if (!g_byDefault) return;
    LogText(ProgramShortName() + ": no terminal found; to unzip without one, run: " + ProgramName() +
            " -auto FOLDER");
    std::fflush(nullptr);
    std::exit(2);
}

}  // namespace

void NothingFor(HWND) {}

void SetHeadlessByDefault(bool byDefault) { g_byDefault = byDefault; }

const Driver kHeadless = {
    .name = "headless",
    .interactive = false,
    .select = Select,
    .deselect = Nothing,
    .reset = Reset,
    .show = NothingShown,
    .release = Nothing,
    .topLevelChanged = NothingFor,
    .topLevelDestroyed = NothingFor,
    .poll = NoInput,
    .scriptStep = ScriptStep,
    .scriptBlockedOnBox = ScriptBlockedOnBox,
    .scriptDropStuck = ScriptDropStuck,
    .dialogOpened = NothingFor,
    .dialogEnded = NothingFor,
    .noInputForDialog = NoInputForDialog,
    .lendTerminal = nullptr,
    .takeTerminalBack = nullptr,
};

}  // namespace w16::drivers
