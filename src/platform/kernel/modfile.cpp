// Module file names and handles: the running program is a loaded module whose file is the
// host program, seen through the DOS machine's drive map; tests register others.
#include <cstring>
#include <string>
#include <string_view>

#include "platform/kernel/kernel_host.h"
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
    const std::string& host = w16::kernel::ProgramHostPath();
    std::string longForm = w16::HostToDosPath(host, true);
    if (!longForm.empty() && w16::kernel::host::SamePath(w16::DosToHostPath(longForm.c_str()), host))
        return longForm;
    return w16::HostToDosPath(host);
}

bool IsSeparator(char c) { return c == '\\' || c == '/' || c == ':'; }

// Whether the last name of the DOS path `asked` can lead to a host file whose own name is the
// last part of `hostPath`. Only that name in any case, or a short alias (which holds a '~'),
// can. The answer "no" is given only where it is certain without the folder at hand: both
// names in plain ASCII (the host name in letters, digits, '.', '_' and '-', which the DOS
// machine shows unchanged), no trailing dot or space (DOS drops those).
bool MayLeadTo(std::string_view asked, std::string_view hostPath) {
    size_t from = asked.size();
    while (from && !IsSeparator(asked[from - 1])) --from;
    std::string_view last = asked.substr(from);
    std::string_view name = hostPath.substr(hostPath.rfind('/') + 1);
    if (last.empty() || name.empty() || last.back() == '.' || last.back() == ' ' || name.back() == '.')
        return true;
    for (unsigned char c : last)
        if (c < 0x20 || c >= 0x80 || c == '~') return true;
    for (unsigned char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
              c == '_' || c == '-'))
            return true;
    if (last.size() != name.size()) return false;
    for (size_t i = 0; i < last.size(); ++i) {
        char a = last[i], b = name[i];
        if (a >= 'a' && a <= 'z') a = (char)(a - 32);
        if (b >= 'a' && b <= 'z') b = (char)(b - 32);
        if (a != b) return false;
    }
    return true;
}

int CopyOut(const std::string& s, LPSTR buf, int size) {
    if (!buf || size <= 0) return 0;
    int n = (int)s.size() < size - 1 ? (int)s.size() : size - 1;
    s.copy(buf, (size_t)n);
    buf[n] = 0;
    return n;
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
    const char* asked = nameOrPath;
    const std::string& programHost = w16::kernel::ProgramHostPath();
    if (std::strpbrk(asked, "\\/:")) {
        // Any form of the path (long or short names, forward slashes) that leads to the
        // program's file. An extractor asks this of every file it writes, so the asked path
        // is resolved at most once, only when its last name can be the file's, and no DOS
        // form of the program is worked out.
        std::string askedHost;
        bool resolved = false;
        auto resolve = [&] {
            if (!resolved) askedHost = w16::DosToHostPath(asked);
            resolved = true;
            return !askedHost.empty();
        };
        if (MayLeadTo(asked, programHost) && resolve() && w16::kernel::host::SamePath(askedHost, programHost))
            return w16::kernel::ProgramModule();
        for (const ModuleEntry& m : w16::kernel::Modules()) {
            if (m.dosPath.empty()) continue;
            if (lstrcmpi(m.dosPath.c_str(), asked) == 0) return m.module;
            if (resolve() && w16::kernel::host::SamePath(askedHost, w16::DosToHostPath(m.dosPath.c_str())))
                return m.module;
        }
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
