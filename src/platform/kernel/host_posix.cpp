// KERNEL on POSIX: the program's file as it was started, the process environment as it stands,
// files looked at with stat, and names outside the drive map matched without case.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/auxv.h>
#endif

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/kernel/kernel_host.h"
#include "platform/kernel/kernel_internal.h"
#include "platform/machine.h"
#include "platform/win16.h"

extern char** environ;

namespace w16::kernel::host {

// The name the program was started by (the system keeps it for the process) with every link
// resolved: the file /proc/self/exe names, found without looking in /proc, whose first look at
// a new process's entries costs some 30 us, more than all the rest of a start-up's path work.
// Nothing here changes the working folder, which a relative name is taken from. Where that
// name no longer leads to a file, /proc tells.
std::string ProgramFile() {
    char buf[PATH_MAX];
#ifdef __linux__
    const char* started = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
    struct stat st;
    if (started && realpath(started, buf) && stat(buf, &st) == 0 && S_ISREG(st.st_mode)) return buf;
#endif
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "";
    buf[n] = 0;
    return buf;
}

const char* Variable(const char* name) { return std::getenv(name); }

std::vector<std::string> Environment() {
    std::vector<std::string> vars;
    for (char** e = environ; e && *e; ++e) vars.push_back(*e);
    return vars;
}

// TMPDIR, else /tmp.
std::string DefaultTemp(const std::vector<std::string>& vars) {
    std::string tmpdir = VariableIn(vars, "TMPDIR");
    return w16::HostToDosPath(tmpdir.empty() ? "/tmp" : tmpdir);
}

// A folder that need not exist.
std::string DefaultWindowsDirectory() { return "C:\\WINDOWS"; }

bool SystemProfileSection(const char*, std::vector<ProfileEntry>&) { return false; }

bool IsFile(const std::string& p) {
    struct stat st;
    return !p.empty() && stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsFolder(const std::string& p) {
    struct stat st;
    return !p.empty() && stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::FILE* OpenFile(const std::string& hostPath, const char* mode) {
    return std::fopen(hostPath.c_str(), mode);
}

bool SamePath(const std::string& a, const std::string& b) { return a == b; }

std::vector<std::string> SearchFolders() { return PathFolders(VariableIn(BaseEnvironment(), "PATH")); }

// The exact name first, then the first one that matches without case.
std::string FindOutsideDrives(const std::string& hostDir, const std::string& name) {
    std::string exact = hostDir + "/" + name;
    if (IsFile(exact)) return exact;
    DIR* d = opendir(hostDir.c_str());
    if (!d) return "";
    std::string found;
    while (dirent* e = readdir(d)) {
        if (lstrcmpi(e->d_name, name.c_str()) == 0 && IsFile(hostDir + "/" + e->d_name)) {
            found = hostDir + "/" + e->d_name;
            break;
        }
    }
    closedir(d);
    return found;
}

}  // namespace w16::kernel::host
