// The DOS environment's source, the Windows directory and the place of WIN.INI.
#include <string>
#include <vector>

#include "platform/kernel/kernel_internal.h"
#include "platform/machine.h"
#include "platform/win16.h"

extern char** environ;

namespace {

// Without W16_WINDIR the Windows directory is C:\WINDOWS (a folder that need not exist).
const char* const kDefaultWindowsDirectory = "C:\\WINDOWS";

std::string g_windir = kDefaultWindowsDirectory;
std::string g_winIni;
bool g_overridden = false;
std::vector<std::string> g_override;

}  // namespace

// The Windows directory (no trailing backslash but for a root). When it does not fit, the
// size needed (with the zero) is returned and the buffer is left empty.
UINT GetWindowsDirectory(LPSTR buf, UINT size) {
    const std::string& d = g_windir;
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
    g_windir = dosPath.empty() ? kDefaultWindowsDirectory : dosPath;
    // Keep "C:\" for a root, drop the backslash of "C:\WINDOWS\".
    while (g_windir.size() > 3 && (g_windir.back() == '\\' || g_windir.back() == '/')) g_windir.pop_back();
}

void SetWinIniHostPath(const std::string& hostPath) { g_winIni = hostPath; }

void SetEnvironmentOverride(const char* const* vars) {
    g_override.clear();
    g_overridden = vars != nullptr;
    for (; vars && *vars; ++vars) g_override.push_back(*vars);
}

namespace kernel {

const std::string& WindowsDirectory() { return g_windir; }
const std::string& WinIniOverride() { return g_winIni; }

std::vector<std::string> BaseEnvironment() {
    if (g_overridden) return g_override;
    std::vector<std::string> vars;
    for (char** e = environ; e && *e; ++e) vars.push_back(*e);
    return vars;
}

void ResetEnvironment() {
    g_windir = kDefaultWindowsDirectory;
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
