// Version, flags and error mode of the machine.
#include <cstring>
#include <string>

#include "platform/kernel/kernel_internal.h"
#include "platform/machine.h"
#include "platform/win16.h"

namespace {

// Flag bits of GetWinFlags beyond those the program tests: a 486 with a coprocessor in
// enhanced mode, the usual machine of the time.
constexpr DWORD kWfCpu486 = 0x0008;
constexpr DWORD kWfEnhanced = 0x0020;
constexpr DWORD kWf80x87 = 0x0400;

constexpr WORD kDefaultVersion = 0x5F03;  // 3.95
WORD g_version = kDefaultVersion;
bool g_nt = false;
UINT g_errorMode = 0;

// The DOS version in the high word of GetVersion: major in the high byte, minor in the low
// byte, as the DOS that goes with each Windows reports it.
WORD DosVersionFor(WORD version, bool nt) {
    if (nt) return 0x0500;
    if (version == 0x5F03) return 0x0700;
    return 0x0616;
}

}  // namespace

DWORD GetVersion() { return ((DWORD)DosVersionFor(g_version, g_nt) << 16) | g_version; }

DWORD GetWinFlags() {
    DWORD flags = WF_PMODE | kWfCpu486 | kWfEnhanced | kWf80x87;
    if (g_nt) flags |= WF_WINNT;
    return flags;
}

UINT SetErrorMode(UINT mode) {
    UINT old = g_errorMode;
    g_errorMode = mode;
    return old;
}

namespace w16 {

void SetWindowsVersion(WORD versionWord, bool nt) {
    g_version = versionWord;
    g_nt = nt;
}

namespace kernel {

void ResetSystem() {
    g_version = kDefaultVersion;
    g_nt = false;
    g_errorMode = 0;
}

// W16_VERSION: 3.10, 3.11, 3.95 (the default) or nt. The 16-bit layer of NT reports the
// version word of Windows 3.10 (0x0A03) with the WF_WINNT flag.
void ConfigureSystem() {
    const char* v = HostVariable("W16_VERSION");
    if (!v) return;
    std::string s = v;
    if (s == "3.10" || s == "3.1")
        SetWindowsVersion(0x0A03, false);
    else if (s == "3.11")
        SetWindowsVersion(0x0B03, false);
    else if (s == "3.95" || s == "95")
        SetWindowsVersion(0x5F03, false);
    else if (s == "nt" || s == "NT")
        SetWindowsVersion(0x0A03, true);
}

}  // namespace kernel
}  // namespace w16
