// Pieces of KERNEL that its own files share: the per-file reset and configuration steps
// that ResetMachine and ConfigureFromEnvironment run, and small helpers for W16_* values.
#pragma once
#include <string>
#include <vector>

#include "platform/kernel/kernel_config.h"
#include "platform/win16.h"

namespace w16::kernel {

// Each returns its part of KERNEL to the state of a freshly started machine.
void ResetHeaps();
void ResetSystem();
void ResetModules();
void ResetEnvironment();
void ResetTask();

// Each reads its own W16_* variables (unset variables leave the current setting alone).
void ConfigureHeaps();
void ConfigureSystem();
void ConfigureModules();
void ConfigureEnvironment();
void ConfigureTask();

// The value of a host environment variable, or null when it is unset.
const char* HostVariable(const char* name);
// True for "1", "yes", "on", "true" (any case).
bool IsTrueWord(const std::string& value);

// ---- Modules (module.cpp) ----
struct ModuleEntry {
    std::string name;     // module name: the file's base name, upper case
    std::string dosPath;  // full DOS path of its file
    HMODULE module = 0;
    HINSTANCE instance = 0;
    bool library = false;  // loaded by LoadLibrary from the built-in table
    int uses = 0;
};
std::vector<ModuleEntry>& Modules();  // registered modules and loaded libraries
HMODULE ProgramModule();
HINSTANCE ProgramInstance();
const std::string& ProgramHostPath();
// The file name part of a DOS or host path, and that without its extension.
std::string FileNamePart(const std::string& path);
std::string BaseNamePart(const std::string& path);
std::string UpperAscii(std::string s);

// ---- Environment (environ.cpp) ----
const std::string& WindowsDirectory();
bool WindowsDirectoryConfigured();    // set by W16_WINDIR or SetWindowsDirectory
const std::string& WinIniOverride();  // host path of WIN.INI, "" when not set
// The variables the program's environment starts from: the override, else the host's.
std::vector<std::string> BaseEnvironment();
bool EnvironmentOverridden();
// The value of the first NAME=value among the variables (name compared exactly), "" when
// there is none.
std::string VariableIn(const std::vector<std::string>& vars, const char* name);

// ---- WinExec (winexec.cpp) ----
// PATH as the environment holds it: host folders separated by ':', or DOS folders
// separated by ';'; as host folders.
std::vector<std::string> PathFolders(const std::string& value);

// ---- Tasks (task.cpp) ----
std::vector<ExecRecord>& ExecHistory();
WORD NewTaskHandle();  // the handle of a task WinExec started: 32 or more
// A driver that owns the terminal lends it to the programs WinExec starts: `lend` gives the
// terminal back (false: no terminal to lend, the program starts detached), `takeBack` tells
// the driver the program has ended. Null hooks: every program starts detached.
void SetTerminalLender(bool (*lend)(), void (*takeBack)());

// ---- Character sets (keyboard) ----
std::string AnsiToUtf8(const std::string& ansi);
std::string Utf8ToOem(const std::string& utf8);
// Windows text from host text; what code page 1252 lacks becomes '?', as Windows makes it.
std::string Utf8ToAnsi(const std::string& utf8);

}  // namespace w16::kernel
