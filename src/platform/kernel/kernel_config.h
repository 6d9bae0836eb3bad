// Further configuration of KERNEL for tests, beyond what machine.h declares: the built-in
// 3-D controls library, the task's stack size, and records of what the program asked of
// LoadLibrary and WinExec.
#pragma once
#include <string>
#include <vector>

#include "platform/win16.h"

namespace w16 {

// The built-in CTL3DV2.DLL (entries Ctl3dRegister, Ctl3dAutoSubclass, Ctl3dUnregister,
// each taking the instance handle). Absent unless switched on here or by W16_CTL3D=1.
void SetCtl3dAvailable(bool on);
struct Ctl3dCalls {
    int registerCalls = 0;
    int autoSubclassCalls = 0;
    int unregisterCalls = 0;
    HINSTANCE lastInstance = 0;  // the instance handle of the latest call
};
Ctl3dCalls GetCtl3dCalls();

// Every name given to LoadLibrary since the last reset, in order.
const std::vector<std::string>& LoadLibraryLog();

// The stack size that InitTask reports (the program refuses sizes above 0xFEFF).
void SetTaskStackSize(WORD bytes);
HINSTANCE TaskInstance();      // the running program's instance handle
std::string ModuleHostPath();  // the running program's file on the host

// What WinExec did with each command line since the last reset.
struct ExecRecord {
    std::string commandLine;  // as the caller gave it
    UINT show = 0;
    UINT result = 0;                // what WinExec returned
    std::string program;            // the host file started ("" when none was found)
    std::vector<std::string> argv;  // the host arguments, argv[0] included
    std::string folder;             // the host folder it started in
};
const std::vector<ExecRecord>& WinExecHistory();

}  // namespace w16
