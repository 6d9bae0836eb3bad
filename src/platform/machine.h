// The configuration of the Win16 machine: what a test or the program's start-up sets before
// the system runs. Everything here is read once from W16_* environment variables by
// ConfigureFromEnvironment(), and can be set directly by tests. Each area (kernel, dos,
// user) keeps its own part; ResetMachine() brings every part back to its defaults.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win16.h"

namespace w16 {

// ---- The whole machine ----
void ResetMachine();              // every part to its defaults, all handles and windows gone
void ConfigureFromEnvironment();  // read the W16_* variables (see README)
// Start-up of a program on this machine: configure from the environment, register the
// running program (the file the host names for the process) as the task's module, and build
// the command tail in the DOS character set (at most 127 characters): on POSIX from
// argv[1..] joined by single blanks, on Windows from the process's command line (as
// GetCommandLineW gives it) without the program's name.
void BootTask(int argc, char** argv);
void BootTaskFromCommandLine(std::u16string_view commandLine);
void BootTaskFromProcess();  // Windows: from GetCommandLineW
// Each area of the platform registers what it does on ResetMachine and on
// ConfigureFromEnvironment (kernel first, then the others in registration order).
void AddResetHook(void (*hook)());
void AddConfigureHook(void (*hook)());

// ---- KERNEL ----
void SetWindowsVersion(WORD versionWord, bool nt);  // e.g. 0x0A03 (3.10), 0x0B03, 0x5F03, NT
void SetCommandTail(const std::string& tail);
void SetModuleHostPath(const std::string& hostPath);                             // the running program's file
void RegisterLoadedModule(const std::string& name, const std::string& dosPath);  // GetModuleHandle
void RegisterLibrary(const std::string& name,
                     std::function<FARPROC(const char* entry)> lookup);  // LoadLibrary table
void SetWindowsDirectory(const std::string& dosPath);
void SetWinIniHostPath(const std::string& hostPath);
void SetEnvironmentOverride(const char* const* vars);  // null: the host's environment
void SetInitTaskFails(bool fails);                     // the 255 exit path

enum class Heap { Local, Global };
void FailNthAllocation(Heap heap, int n);           // the n-th allocation from now fails (1 = next)
void FailAllocationsOfSize(Heap heap, DWORD size);  // every allocation of exactly this size fails
void ClearAllocationFaults();
int LiveBlocks(Heap heap);       // blocks allocated and not freed
int AllocationCount(Heap heap);  // allocations attempted since reset

// ---- DOS machine ----
void MapDrive(char letter, const std::string& hostDir);  // default: C: = host "/"
void SetLongNameSupport(bool on);                        // off: 71xxh functions answer 7100h
void SetDriveFullAfter(char letter, uint64_t bytes);     // writes past this many bytes come back short
void FailNthRead(int n);                                 // the n-th read (3Fh) from now fails
void SetHandleLimit(int count);                          // handles in all, 0-4 included (default 20)
void ClearDosFaults();
std::string DosToHostPath(const char* dosPath);  // "" when it cannot be resolved
// The DOS path of a host file: short names, or long names where the DOS character set can
// spell them.
std::string HostToDosPath(const std::string& hostPath, bool longNames = false);
std::string CurrentHostFolder();  // the DOS machine's current drive and folder
// Every int 21h call, as "DOS3Call 716C" or "Int21 71A0", for tests of the call order.
void SetDosTrace(bool on);
const std::vector<std::string>& DosTrace();
void ClearDosTrace();

// ---- USER / drivers ----
void SetScreenSize(int cols, int rows);
void SetTimerLimit(int count);  // how many timers SetTimer can hand out
void UseVirtualClock(bool on);  // tests advance time with AdvanceClock
void AdvanceClock(DWORD ms);
DWORD ClockNow();
void SetDriver(const std::string& name);        // "headless" or "console"
void SetScriptText(const std::string& script);  // the headless driver's actions
void SetShiftDown(bool down);
void SetLogPixels(int dpi);  // GetDeviceCaps LOGPIXELSX/Y, 96 by default

}  // namespace w16
