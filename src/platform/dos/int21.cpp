// The entry into the DOS machine (KERNEL's DOS3Call and the interrupt itself), the trace of
// calls, the machine's reset and its W16_* configuration:
//   W16_DRIVES     drive map, e.g. "C=/,D=/tmp/x" (unless given, C: is host "/" on POSIX and
//                  every drive of Windows is itself)
//   W16_LFN        0 turns the long-name functions (71xxh) off: they answer 7100h
//   W16_DISK_FULL  e.g. "C:123456": writes to that drive come back short after so many bytes
//   W16_FAIL_READ  n: the n-th read (3Fh) fails with code 30
//   W16_FILES      the number of handles, standard devices included (default 20)
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/dos/dos_internal.h"
#include "platform/machine.h"

namespace w16::dos {
namespace {

[[gnu::cold]] void InitMachine(Machine& m) {
    host::DefaultDrives(m.root);
    for (int d = 0; d < kDrives; ++d) {
        m.cur[d].clear();
        m.fullSet[d] = false;
        m.fullAfter[d] = m.written[d] = 0;
    }
    m.longNames = true;
    m.failReadIn = 0;
    m.handleLimit = kDefaultHandleLimit;
    CloseAllFiles();
    std::memset(m.defaultDta, 0, sizeof m.defaultDta);
    m.dta = m.defaultDta;
    m.classicSearches.clear();
    m.nextClassicId = 1;
    for (auto& s : m.longSearches) s.reset();
    m.trace = false;
    m.traceLines.clear();
    ForgetFolders();
    ForgetWalks();
    ForgetProbes();
    ResetWatches();
    ResetCurrentFolders();
}

// Functions on an open handle (close, read, write, move the file pointer, date and time):
// they name no path, so they need nothing of what a call remembers about host paths.
bool OnHandle(BYTE ah) { return ah == 0x3E || ah == 0x3F || ah == 0x40 || ah == 0x42 || ah == 0x57; }

void Dispatch(DOSREGS& r, const char* via) {
    Machine& m = M();
    BYTE ah = HIBYTE(r.ax);
    if (m.trace) {
        // "DOS3Call 3C", "Int21 0E": AH alone, in hex; functions with a subfunction in AL
        // (57h, 71h) as all of AX: "Int21 5701", "DOS3Call 716C".
        char line[32];
        if (ah == 0x57 || ah == 0x71) {
            std::snprintf(line, sizeof line, "%s %04X", via, r.ax);
        } else {
            std::snprintf(line, sizeof line, "%s %02X", via, ah);
        }
        m.traceLines.push_back(line);
    }
    if (ah == 0x71 && !m.longNames) return Fail(r, 0x7100);
    // Reads, writes and moves of the file pointer see gathered writes through their
    // handles; everything else sees the files on the host.
    if (ah != 0x3F && ah != 0x40 && ah != 0x42) WriteGathered();
    if (OnHandle(ah)) {
        HandleFunction(r);
        return;
    }
    StatScope scope;
    // The three sets of functions do not overlap; the searches, asked most, come first.
    if (FindFunction(r) || DirFunction(r) || HandleFunction(r)) return;
    // A function this machine does not have: AL = 0, as DOS answers, and the carry set.
    r.ax &= 0xFF00;
    r.carry = 1;
}

[[gnu::cold]] std::string Trimmed(const std::string& s) {
    size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

[[gnu::cold]] std::vector<std::string> SplitList(const char* value) {
    std::vector<std::string> items;
    std::string s = value;
    size_t i = 0;
    while (i <= s.size()) {
        size_t j = s.find(',', i);
        if (j == std::string::npos) j = s.size();
        std::string item = Trimmed(s.substr(i, j - i));
        if (!item.empty()) items.push_back(item);
        i = j + 1;
    }
    return items;
}

// "C=/x", "C:=/x", "C:/x" (the drive letter, an optional colon, an optional '=').
[[gnu::cold]] bool DriveItem(const std::string& item, char* letter, std::string* rest) {
    if (item.size() < 2 || !std::isalpha((unsigned char)item[0])) return false;
    size_t at = 1;
    if (at < item.size() && item[at] == ':') ++at;
    if (at < item.size() && item[at] == '=') ++at;
    *letter = item[0];
    *rest = item.substr(at);
    return true;
}

[[gnu::cold]] void ConfigureDos() {
    if (const char* v = std::getenv("W16_DRIVES")) {
        for (const std::string& item : SplitList(v)) {
            char letter;
            std::string dir;
            if (DriveItem(item, &letter, &dir)) w16::MapDrive(letter, dir);
        }
        ResetCurrentFolders();
    }
    if (const char* v = std::getenv("W16_LFN")) {
        std::string s = Trimmed(v);
        M().longNames = !(s == "0" || s == "no" || s == "off" || s == "false");
    }
    if (const char* v = std::getenv("W16_DISK_FULL")) {
        for (const std::string& item : SplitList(v)) {
            char letter;
            std::string bytes;
            if (DriveItem(item, &letter, &bytes) && !bytes.empty())
                w16::SetDriveFullAfter(letter, std::strtoull(bytes.c_str(), nullptr, 10));
        }
    }
    if (const char* v = std::getenv("W16_FAIL_READ")) w16::FailNthRead(std::atoi(v));
    if (const char* v = std::getenv("W16_FILES")) {
        int n = std::atoi(v);
        if (n > 0) w16::SetHandleLimit(n);
    }
}

struct Registration {
    Registration() {
        w16::AddResetHook(&ResetDos);
        w16::AddConfigureHook(&ConfigureDos);
    }
} registration;

}  // namespace

Machine* g_machine = nullptr;

Machine& StartMachine() {
    static Machine m;
    if (!g_machine) {
        g_machine = &m;  // first: starting the machine asks for it
        InitMachine(m);
    }
    return m;
}

void EnsureInitialised() { M(); }

void ResetDos() {
    Machine& m = M();
    InitMachine(m);
}

}  // namespace w16::dos

void DOS3Call(DOSREGS& r) { w16::dos::Dispatch(r, "DOS3Call"); }
void DosInt21(DOSREGS& r) { w16::dos::Dispatch(r, "Int21"); }

namespace w16 {

using namespace w16::dos;

void SetLongNameSupport(bool on) { M().longNames = on; }

void SetDriveFullAfter(char letter, uint64_t bytes) {
    BYTE l = UpperOem((BYTE)letter);
    if (l < 'A' || l > 'Z') return;
    Machine& m = M();
    m.fullSet[l - 'A'] = true;
    m.fullAfter[l - 'A'] = bytes;
    m.written[l - 'A'] = 0;
}

void FailNthRead(int n) { M().failReadIn = n > 0 ? n : 0; }

void ClearDosFaults() {
    Machine& m = M();
    for (int d = 0; d < kDrives; ++d) {
        m.fullSet[d] = false;
        m.written[d] = 0;
    }
    m.failReadIn = 0;
}

void SetHandleLimit(int count) {
    Machine& m = M();
    m.handleLimit = count < 5 ? 5 : count > 255 ? 255 : count;
    if ((size_t)m.handleLimit > m.files.size()) m.files.resize(m.handleLimit);
}

void SetDosTrace(bool on) { M().trace = on; }
const std::vector<std::string>& DosTrace() { return M().traceLines; }
void ClearDosTrace() { M().traceLines.clear(); }

}  // namespace w16
