// The DOS environment's source, the Windows directory and the place of WIN.INI.
#include <string>
#include <vector>

#include "platform/kernel/kernel_host.h"
#include "platform/kernel/kernel_internal.h"
#include "platform/machine.h"
#include "platform/win16.h"

namespace {

// Without W16_WINDIR the Windows directory is the host's (on POSIX C:\WINDOWS, a folder
// that need not exist). It is looked up at first use: the drive map that names it as a DOS
// path is set up by then.
std::string g_windir;
bool g_windirConfigured = false;
std::string g_winIni;
bool g_overridden = false;
std::vector<std::string> g_override;

}  // namespace

// The Windows directory (no trailing backslash but for a root). When it does not fit, the
// size needed (with the zero) is returned and the buffer is left empty.
UINT GetWindowsDirectory(LPSTR buf, UINT size) {
    const std::string& d = w16::kernel::WindowsDirectory();
    if (!buf || size <= d.size()) {
        if (buf && size > 0) buf[0] = 0;
        return (UINT)(d.size() + 1);
    }
    d.copy(buf, d.size());
    buf[d.size()] = 0;
    return (UINT)d.size();
}

namespace w16 {

void SetWindowsDirectory(const std::string& dosPath) {
    g_windirConfigured = !dosPath.empty();
    g_windir = dosPath;
}

void SetWinIniHostPath(const std::string& hostPath) { g_winIni = hostPath; }

void SetEnvironmentOverride(const char* const* vars) {
    g_override.clear();
    g_overridden = vars != nullptr;
    for (; vars && *vars; ++vars) g_override.push_back(*vars);
}

namespace kernel {

const std::string& WindowsDirectory() {
    if (g_windir.empty()) g_windir = host::DefaultWindowsDirectory();
    // Keep "C:\" for a root, drop the backslash of "C:\WINDOWS\".
    while (g_windir.size() > 3 && (g_windir.back() == '\\' || g_windir.back() == '/')) g_windir.pop_back();
    return g_windir;
}
bool WindowsDirectoryConfigured() { return g_windirConfigured; }
const std::string& WinIniOverride() { return g_winIni; }

std::vector<std::string> BaseEnvironment() { return g_overridden ? g_override : host::Environment(); }
bool EnvironmentOverridden() { return g_overridden; }

std::string VariableIn(const std::vector<std::string>& vars, const char* name) {
    std::string prefix = std::string(name) + "=";
    for (const std::string& v : vars)
        if (v.compare(0, prefix.size(), prefix) == 0) return v.substr(prefix.size());
    return "";
}

void ResetEnvironment() {
    g_windir.clear();
    g_windirConfigured = false;
    g_winIni.clear();
    g_overridden = false;
    g_override.clear();
}

// W16_WINDIR: the Windows directory as a DOS path. W16_WININI: WIN.INI's host path.
void ConfigureEnvironment() {
    if (const char* v = HostVariable("W16_WINDIR")) SetWindowsDirectory(v);
    if (const char* v = HostVariable("W16_WININI")) SetWinIniHostPath(v);
}

}  // namespace kernel
}  // namespace w16
