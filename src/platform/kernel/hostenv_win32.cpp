// KERNEL on Windows, what it makes of what the system says: the DOS environment from the
// process's own (names in upper case, as DOS keeps them; texts in the DOS character set),
// TEMP and the Windows directory as DOS paths, WIN.INI from the system's profile, and the
// folders WinExec searches as Windows searches them.
#include <string>
#include <vector>

#include "base/codepages.h"
#include "platform/kernel/kernel_host.h"
#include "platform/kernel/kernel_internal.h"
#include "platform/machine.h"

namespace {

using namespace w16::kernel::host;

std::string Slashed(std::string path, char from, char to) {
    for (char& c : path)
        if (c == from) c = to;
    return path;
}

// A Windows folder as a DOS path: as Windows writes it where the DOS character set spells
// it (on the real drives it then is a DOS path already), else by the short names the DOS
// machine gives its folders, so that it still leads there.
std::string DosPathOf(const std::string& hostForm) {
    std::string text = Slashed(hostForm, '/', '\\');
    if (auto oem = codepages::Utf8ToCp437(text)) return *oem;
    std::string dos = w16::HostToDosPath(Slashed(hostForm, '\\', '/'));
    return dos.empty() ? w16::kernel::Utf8ToOem(text) : dos;
}

}  // namespace

namespace w16::kernel::host {

// TEMP and TMP name folders, and go by DosPathOf; other texts take the nearest characters
// of the DOS set.
std::vector<std::string> Environment() {
    std::vector<std::string> vars;
    for (const std::string& v : win32::EnvironmentStrings()) {
        size_t eq = v.find('=');
        std::string name = UpperAscii(v.substr(0, eq));
        std::string value = eq == std::string::npos ? "" : v.substr(eq + 1);
        bool folder = (name == "TEMP" || name == "TMP") && !value.empty();
        vars.push_back(Utf8ToOem(name) + "=" + (folder ? DosPathOf(value) : Utf8ToOem(value)));
    }
    return vars;
}

std::string DefaultTemp(const std::vector<std::string>&) {
    std::string t = win32::TempFolder();
    return t.empty() ? "" : DosPathOf(t);
}

std::string DefaultWindowsDirectory() {
    std::string w = win32::WindowsFolder();
    return w.empty() ? "C:\\WINDOWS" : DosPathOf(w);
}

bool SystemProfileSection(const char* section, std::vector<ProfileEntry>& entries) {
    for (const auto& [key, value] : win32::ProfileSection(AnsiToUtf8(section)))
        entries.push_back(ProfileEntry{Utf8ToAnsi(key), Utf8ToAnsi(value)});
    return true;
}

// The Windows folder and its system folder, then PATH (the configured environment's, when
// one is set for the program).
std::vector<std::string> SearchFolders() {
    std::vector<std::string> dirs{win32::WindowsFolder(), win32::SystemFolder()};
    std::vector<std::string> path = EnvironmentOverridden()
                                        ? PathFolders(VariableIn(BaseEnvironment(), "PATH"))
                                        : win32::PathVariableFolders();
    dirs.insert(dirs.end(), path.begin(), path.end());
    return dirs;
}

// Windows matches names without case itself.
std::string FindOutsideDrives(const std::string& hostFolder, const std::string& name) {
    std::string file = hostFolder + "/" + codepages::Cp437ToUtf8(name);
    return IsFile(file) ? file : "";
}

}  // namespace w16::kernel::host

void w16::BootTaskFromProcess() { BootTaskFromCommandLine(kernel::host::win32::CommandLine()); }
