// What KERNEL asks of the system it runs on. Each host gives these in its own files:
// host_posix.cpp and winexec_posix.cpp on Linux; host_win32.cpp, hostenv_win32.cpp and
// winexec_win32.cpp on Windows. Host paths are UTF-8 everywhere: "/dir/name" on POSIX,
// "C:/dir/name.exe" (drive, colon, forward slashes) on Windows, the form the DOS machine's
// host paths take there. Only standard types here: the Win32 files cannot see the Win16
// declarations, whose names the system's own headers take.
#pragma once
#include <cstddef>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace w16::kernel::host {

// The running program's file, "" when the system does not say.
std::string ProgramFile();

// A variable of the host process's environment (UTF-8), or null when it is unset. The text
// stays good until the next call for the same name.
const char* Variable(const char* name);

// The host process's environment as NAME=value strings, the source of the DOS environment:
// on POSIX as it stands, on Windows in the DOS character set.
std::vector<std::string> Environment();

// TEMP as a DOS path for an environment that has none ("" when there is no such folder).
std::string DefaultTemp(const std::vector<std::string>& vars);

// The Windows directory as a DOS path when nothing configures another.
std::string DefaultWindowsDirectory();

// The entries of a WIN.INI section (names and values in the Windows character set) from
// the system's own profile, where the host has one; false: the host has none, read the
// WIN.INI file.
struct ProfileEntry {
    std::string key, value;
};
bool SystemProfileSection(const char* section, std::vector<ProfileEntry>& entries);

bool IsFile(const std::string& hostPath);    // a regular file (links followed)
bool IsFolder(const std::string& hostPath);  // a folder (links followed)
std::FILE* OpenFile(const std::string& hostPath, const char* mode);
// Whether two host paths name the same file as the host compares names.
bool SamePath(const std::string& a, const std::string& b);

// Where WinExec looks for a bare program name after the running program's folder and the
// current folder: host folders, in order.
std::vector<std::string> SearchFolders();
// The host file of a file NAME (DOS character set) in a host folder outside the drive map,
// or "".
std::string FindOutsideDrives(const std::string& hostFolder, const std::string& name);

// ---- Starting a program (winexec.cpp, winexec_*.cpp) ----
// The platform's error codes for a program that cannot be started.
constexpr unsigned kFileNotFound = 2;
constexpr unsigned kPathNotFound = 3;
constexpr unsigned kAccessDenied = 5;
constexpr unsigned kOutOfMemory = 8;
constexpr unsigned kBadFormat = 11;

// One word of the arguments on a WinExec command line.
struct ExecWord {
    std::string host;   // what the program gets: UTF-8, a DOS path turned into its host path
    bool path = false;  // host is the host path of a DOS path
    size_t begin = 0;   // where the word stands in the tail, its quotes included
    size_t end = 0;
};
struct ProgramStart {
    std::string program;  // the host file to run
    std::string tail;     // the arguments as the caller wrote them (Windows character set)
    std::vector<ExecWord> words;
    unsigned show = 0;                     // how its window is to be shown (SW_*)
    std::string folder;                    // the host folder to start in ("" for this process's own)
    std::vector<std::string> environment;  // NAME=value, the program's environment
    bool ownEnvironment = false;           // set for it, not the host's own
};
// The program and arguments of a WinExec command line (Windows character set), the program
// found; false with the error code when it is not.
bool PrepareStart(const std::string& cmdLine, unsigned show, ProgramStart& start, unsigned& err);
// Starts the program without waiting for it (unless a driver lends its terminal) and gives
// the host arguments it got, argv[0] included (none when it was not tried); 0 when it runs,
// else the platform's error code.
unsigned StartProgram(const ProgramStart& start, std::vector<std::string>& argv);
// The command line Windows takes for the program and its arguments, and the arguments
// alone.
std::string WindowsCommandLine(const ProgramStart& start);
std::string WindowsArguments(const ProgramStart& start);
// One argument as the C runtime of a Windows program reads it back.
std::string QuoteWindowsArgument(const std::string& arg);
// The terminal a driver lends to the program (see SetTerminalLender): false when there is
// none to lend; TakeTerminalBack once the program has ended.
bool LendTerminal();
void TakeTerminalBack();

// ---- What Windows itself says (host_win32.cpp): UTF-8, host paths in their host form ----
namespace win32 {
std::u16string CommandLine();  // the process's command line (GetCommandLineW)
// The process environment; the hidden "=C:=C:\dir" entries are left out.
std::vector<std::string> EnvironmentStrings();
std::string TempFolder();     // the system's folder for temporary files (GetTempPath)
std::string WindowsFolder();  // the Windows folder, and its system folder
std::string SystemFolder();
// The folders of the host's PATH variable, in order.
std::vector<std::string> PathVariableFolders();
// The entries of a section of the system's WIN.INI profile (section name UTF-8).
std::vector<std::pair<std::string, std::string>> ProfileSection(const std::string& section);
}  // namespace win32

}  // namespace w16::kernel::host
