// The drivers on a POSIX host: headless, the console and X11; the program's name as the C
// library keeps it.
#include <cerrno>
#include <cstdlib>
#include <unistd.h>

#include "platform/drivers/drivers_internal.h"

namespace w16::drivers {

const Driver* const kHostDrivers[] = {&kHeadless, &kConsole, &kX11, nullptr};

const Driver* DefaultDriver() {
    if (X11Available()) return &kX11;
    if (isatty(0) && isatty(1)) return &kConsole;
    return nullptr;
}

std::string ProgramName() { return program_invocation_name; }
std::string ProgramShortName() { return program_invocation_short_name; }

bool StderrIsTerminal() { return isatty(2); }

}  // namespace w16::drivers
