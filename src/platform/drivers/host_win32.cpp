// The drivers on Windows: headless and the native window system's (there always is one);
// the program's name from the path of its file; file names and the environment through the
// wide (UTF-16) functions of the C runtime, UTF-8 on our side.
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "base/utf16.h"
#include "platform/drivers/drivers_internal.h"
#include "platform/drivers/native_win32.h"

namespace w16::drivers {

const Driver* const kHostDrivers[] = {&kHeadless, &kWin32, nullptr};

const Driver* DefaultDriver() { return &kWin32; }

std::string ProgramName() { return native::ModulePath(); }

std::string ProgramShortName() {
    std::string full = ProgramName();
    size_t cut = full.find_last_of("\\/:");
    return cut == std::string::npos ? full : full.substr(cut + 1);
}

FILE* OpenHostFile(const std::string& utf8Name, const char* mode) {
    std::wstring m(mode, mode + std::strlen(mode));
    return _wfopen(utf16::WideFromUtf8(utf8Name).c_str(), m.c_str());
}

bool HostEnv(const char* name, std::string* utf8) {
    const wchar_t* v = _wgetenv(utf16::WideFromUtf8(name).c_str());
    if (!v) return false;
    *utf8 = utf16::Utf8FromWide(v);
    return true;
}

// A window program has no console; its standard error, when there is one, is a file or pipe.
bool StderrIsTerminal() { return false; }

}  // namespace w16::drivers
