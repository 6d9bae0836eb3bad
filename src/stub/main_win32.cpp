// The self-extractor's entry on Windows (a window program entered with the wide command
// line): the platform prepares the task from the process's own command line, which keeps the
// arguments as they were written (quotes included), the task start-up runs the program, and
// its result becomes the process's exit code.
#include "dosfs/dosfs.h"
#include "platform/machine.h"
#include "ui/ui.h"

int wmain(int, wchar_t**) {
    w16::BootTaskFromProcess();
    ProgramExit((WORD)TaskMain());
}
