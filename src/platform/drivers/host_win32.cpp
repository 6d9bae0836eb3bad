// The drivers on Windows: headless and the native window system's (there always is one);
// the program's name from the path of its file, as Windows writes paths.
#include <algorithm>

#include "platform/drivers/drivers_internal.h"
#include "platform/kernel/kernel_internal.h"

namespace w16::drivers {

const Driver* const kHostDrivers[] = {&kHeadless, &kWin32, nullptr};

const Driver* DefaultDriver() { return &kWin32; }

std::string ProgramName() {
    std::string path = kernel::ProgramHostPath();
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

std::string ProgramShortName() {
    std::string full = ProgramName();
    size_t cut = full.find_last_of("\\/:");
    return cut == std::string::npos ? full : full.substr(cut + 1);
}

// A window program has no console; its standard error, when there is one, is a file or pipe.
bool StderrIsTerminal() { return false; }

}  // namespace w16::drivers
