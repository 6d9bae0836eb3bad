// The drivers on a POSIX host: headless, the console and X11; the program's name as the C
// library keeps it; files and the environment as they are (names are UTF-8 already).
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

FILE* OpenHostFile(const std::string& utf8Name, const char* mode) {
    return std::fopen(utf8Name.c_str(), mode);
}

bool HostEnv(const char* name, std::string* utf8) {
    const char* v = std::getenv(name);
    if (!v) return false;
    *utf8 = v;
    return true;
}

bool StderrIsTerminal() { return isatty(2); }

}  // namespace w16::drivers
