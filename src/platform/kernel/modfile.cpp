// Module file names and handles: the running program is a loaded module whose file is the
// host program, seen through the DOS machine's drive map; tests register others.
#include <string>

#include "platform/kernel/kernel_internal.h"
#include "platform/machine.h"
#include "platform/win16.h"

namespace {

using w16::kernel::ModuleEntry;

// The DOS path of the running program as the drive map shows it, in its long form: the drive
// that holds it, then the host's own names in the DOS character set. A short (8.3) form would
// hang on alias numbers that shift as other names come and go in the same folders, so the
// program could open another file than its own; the short form serves only when the long one
// does not lead back to the program (a name the DOS character set cannot spell).
std::string ProgramDosPath() {
    std::string host = w16::kernel::ProgramHostPath();
    std::string shortForm = w16::HostToDosPath(host);
    if (shortForm.size() < 2 || shortForm[1] != ':') return shortForm;
    std::string root = w16::DosToHostPath((shortForm.substr(0, 2) + "\\").c_str());
    if (root.empty() || host.compare(0, root.size(), root) != 0) return shortForm;
    std::string longForm = shortForm.substr(0, 2);
    size_t at = root.size();
    while (at < host.size()) {
        if (host[at] == '/') {
            ++at;
            continue;
        }
        size_t end = host.find('/', at);
        if (end == std::string::npos) end = host.size();
        longForm += "\\" + w16::kernel::Utf8ToOem(host.substr(at, end - at));
        at = end;
    }
    if (longForm.size() == 2) longForm += "\\";
    return w16::DosToHostPath(longForm.c_str()) == host ? longForm : shortForm;
}

int CopyOut(const std::string& s, LPSTR buf, int size) {
    if (!buf || size <= 0) return 0;
    int n = (int)s.size() < size - 1 ? (int)s.size() : size - 1;
    s.copy(buf, (size_t)n);
    buf[n] = 0;
    return n;
}

bool SamePath(const std::string& dosPath, const std::string& asked) {
    if (dosPath.empty()) return false;
    if (lstrcmpi(dosPath.c_str(), asked.c_str()) == 0) return true;
    // Another form of the same file (long or short names, forward slashes).
    std::string a = w16::DosToHostPath(dosPath.c_str());
    return !a.empty() && a == w16::DosToHostPath(asked.c_str());
}

}  // namespace

// The full DOS path of the module's file; at most size-1 characters and the zero. Handle 0
// means the running program.
int GetModuleFileName(HINSTANCE inst, LPSTR buf, int size) {
    std::string path;
    if (inst == 0 || inst == w16::kernel::ProgramInstance() || inst == w16::kernel::ProgramModule()) {
        path = ProgramDosPath();
    } else {
        for (const ModuleEntry& m : w16::kernel::Modules())
            if (m.instance == inst || m.module == inst) path = m.dosPath;
    }
    if (path.empty()) {
        if (buf && size > 0) buf[0] = 0;
        return 0;
    }
    return CopyOut(path, buf, size);
}

// By module name (the file's base name, any case) or by the path of its file.
HMODULE GetModuleHandle(LPCSTR nameOrPath) {
    if (!nameOrPath || !*nameOrPath) return 0;
    std::string asked = nameOrPath;
    bool isPath = asked.find_first_of("\\/:") != std::string::npos;
    std::string programHost = w16::kernel::ProgramHostPath();
    if (isPath) {
        if (SamePath(ProgramDosPath(), asked)) return w16::kernel::ProgramModule();
        for (const ModuleEntry& m : w16::kernel::Modules())
            if (SamePath(m.dosPath, asked)) return m.module;
        return 0;
    }
    std::string name = w16::kernel::UpperAscii(asked);
    if (name == w16::kernel::UpperAscii(w16::kernel::BaseNamePart(ProgramDosPath())) ||
        name == w16::kernel::UpperAscii(w16::kernel::BaseNamePart(programHost)))
        return w16::kernel::ProgramModule();
    for (const ModuleEntry& m : w16::kernel::Modules())
        if (m.name == name) return m.module;
    // A file name with its extension names the module as well.
    if (name.find('.') != std::string::npos) {
        if (name == w16::kernel::UpperAscii(w16::kernel::FileNamePart(ProgramDosPath())))
            return w16::kernel::ProgramModule();
        for (const ModuleEntry& m : w16::kernel::Modules())
            if (name == w16::kernel::UpperAscii(w16::kernel::FileNamePart(m.dosPath))) return m.module;
    }
    return 0;
}
