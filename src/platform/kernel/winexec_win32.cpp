// Starting a program on Windows: CreateProcessW with the command line Windows programs
// expect, in the given folder, with its window shown as asked, and not waited for. The
// DOS machine's files are not handed down. A program that asks to run elevated is started
// through the shell, which asks the user for that, as Windows does for such programs.
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "base/utf16.h"
#include "platform/kernel/kernel_host.h"

namespace {

using namespace w16::kernel::host;

// What CreateProcessW says of a program that must run elevated (ERROR_ELEVATION_REQUIRED,
// which not every set of headers names).
constexpr DWORD kElevationRequired = 740;

unsigned FromError(DWORD e) {
    switch (e) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_FILENAME_EXCED_RANGE: return kFileNotFound;
        case ERROR_PATH_NOT_FOUND:
        case ERROR_DIRECTORY: return kPathNotFound;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_CANCELLED: return kAccessDenied;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
        case ERROR_COMMITMENT_LIMIT: return kOutOfMemory;
        default: return kBadFormat;
    }
}

// The environment block of CreateProcessW: wide NAME=value strings, each ended by a zero,
// the block by another.
std::wstring EnvironmentBlock(const std::vector<std::string>& vars) {
    std::wstring block;
    for (const std::string& v : vars) {
        if (v.empty()) continue;
        block += utf16::WideFromUtf8(v);
        block += L'\0';
    }
    block += L'\0';
    if (block.size() == 1) block += L'\0';
    return block;
}

unsigned StartElevated(const std::wstring& program, const std::wstring& args, const std::wstring& folder,
                       int show) {
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;  // the caller reports a failure itself
    info.lpVerb = L"runas";
    info.lpFile = program.c_str();
    info.lpParameters = args.empty() ? nullptr : args.c_str();
    info.lpDirectory = folder.empty() ? nullptr : folder.c_str();
    info.nShow = show;
    return ShellExecuteExW(&info) ? 0 : FromError(GetLastError());
}

}  // namespace

namespace w16::kernel::host {

unsigned StartProgram(const ProgramStart& start, std::vector<std::string>& argv) {
    argv.push_back(start.program);
    for (const ExecWord& w : start.words) argv.push_back(w.host);

    std::wstring program = utf16::WindowsPath(start.program);
    std::wstring line = utf16::WideFromUtf8(WindowsCommandLine(start));
    std::wstring folder = utf16::WindowsPath(start.folder);
    std::wstring env = start.ownEnvironment ? EnvironmentBlock(start.environment) : L"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = (WORD)start.show;
    PROCESS_INFORMATION pi{};
    // The program is named on its own as well, so that the system neither searches for it
    // nor adds ".exe" to a name without an extension.
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE,
                        start.ownEnvironment ? CREATE_UNICODE_ENVIRONMENT : 0,
                        start.ownEnvironment ? (void*)env.data() : nullptr,
                        folder.empty() ? nullptr : folder.c_str(), &si, &pi)) {
        DWORD e = GetLastError();
        if (e == kElevationRequired)
            return StartElevated(program, utf16::WideFromUtf8(WindowsArguments(start)), folder, start.show);
        return FromError(e);
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return 0;
}

}  // namespace w16::kernel::host
