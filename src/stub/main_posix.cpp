// The self-extractor's entry on POSIX: the platform prepares the task from the process's
// arguments, the task start-up runs the program, and its result becomes the process's exit
// code.
#include "dosfs/dosfs.h"
#include "platform/machine.h"
#include "ui/ui.h"

int main(int argc, char** argv) {
    w16::BootTask(argc, argv);
    ProgramExit((WORD)TaskMain());
}
