// GetProfileString over WIN.INI. The file is read at every call, so a changed file is seen
// at once. On Windows, unless a WIN.INI file or Windows directory is configured, the
// system's own profile answers instead: there WIN.INI's sections may live in the registry,
// which only the system's profile functions read. Lines: "[section]" and "key=value"; blanks around names and
// values are dropped, and a value in matching quotes loses them; a line whose first non-blank is ';' is a
// comment; sections and keys are compared without case; the first match counts.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/kernel/kernel_host.h"
#include "platform/kernel/kernel_internal.h"
#include "platform/machine.h"
#include "platform/win16.h"

namespace {

std::string Trim(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t')) --b;
    return s.substr(a, b - a);
}

std::string WinIniHostPath() {
    const std::string& over = w16::kernel::WinIniOverride();
    if (!over.empty()) return over;
    std::string dos = w16::kernel::WindowsDirectory();
    if (dos.empty() || dos.back() != '\\') dos += '\\';
    return w16::DosToHostPath((dos + "WIN.INI").c_str());
}

std::vector<std::string> ReadLines(const std::string& hostPath) {
    std::vector<std::string> lines;
    if (hostPath.empty()) return lines;
    FILE* f = w16::kernel::host::OpenFile(hostPath, "rb");
    if (!f) return lines;
    std::string line;
    int c;
    while ((c = std::fgetc(f)) != EOF && c != 0x1A) {  // Ctrl-Z ends a DOS text file
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else if (c != '\r') {
            line += (char)c;
        }
    }
    if (!line.empty()) lines.push_back(line);
    std::fclose(f);
    return lines;
}

using Entry = w16::kernel::host::ProfileEntry;

// The entries of the first section of that name.
std::vector<Entry> FileSection(const std::vector<std::string>& lines, LPCSTR section) {
    std::vector<Entry> entries;
    bool found = false;
    bool inside = false;
    for (const std::string& raw : lines) {
        std::string line = Trim(raw);
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            if (found) break;
            size_t close = line.find(']');
            std::string name =
                Trim(line.substr(1, close == std::string::npos ? std::string::npos : close - 1));
            inside = lstrcmpi(name.c_str(), section) == 0;
            found = inside;
            continue;
        }
        if (!inside) continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        Entry e{Trim(line.substr(0, eq)), Trim(line.substr(eq + 1))};
        if (e.value.size() >= 2 && (e.value[0] == '"' || e.value[0] == '\'') && e.value.back() == e.value[0])
            e.value = e.value.substr(1, e.value.size() - 2);
        entries.push_back(e);
    }
    return entries;
}

std::vector<Entry> SectionEntries(LPCSTR section) {
    std::vector<Entry> entries;
    if (w16::kernel::WinIniOverride().empty() && !w16::kernel::WindowsDirectoryConfigured() &&
        w16::kernel::host::SystemProfileSection(section, entries))
        return entries;
    return FileSection(ReadLines(WinIniHostPath()), section);
}

int CopyOut(const std::string& s, LPSTR out, int size) {
    int n = (int)s.size() < size - 1 ? (int)s.size() : size - 1;
    s.copy(out, (size_t)n);
    out[n] = 0;
    return n;
}

}  // namespace

// At most size-1 characters and the zero; the result is the count copied. With no key,
// the section's keys are listed, each ended by a zero, the list by a second zero.
int GetProfileString(LPCSTR section, LPCSTR key, LPCSTR def, LPSTR out, int size) {
    if (!out || size <= 0) return 0;
    std::string fallback = def ? def : "";
    if (!section) return CopyOut(fallback, out, size);
    std::vector<Entry> entries = SectionEntries(section);
    if (!key) {
        // Key names, cut so that the list still ends with two zeros.
        int n = 0;
        for (const Entry& e : entries) {
            if (n + (int)e.key.size() + 2 > size) break;
            e.key.copy(out + n, e.key.size());
            n += (int)e.key.size();
            out[n++] = 0;
        }
        if (n + 1 > size) n = size - 1;
        out[n] = 0;
        if (n == 0 && size > 1) out[1] = 0;
        return n;
    }
    for (const Entry& e : entries)
        if (lstrcmpi(e.key.c_str(), key) == 0) return CopyOut(e.value, out, size);
    return CopyOut(fallback, out, size);
}
