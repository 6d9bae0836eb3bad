// The task: what InitTask hands the program at start-up, and BootTask, which prepares it
// from the host process's arguments.
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf16.h"
#include "platform/kernel/kernel_config.h"
#include "platform/kernel/kernel_internal.h"
#include "platform/machine.h"
#include "platform/win16.h"

namespace {

constexpr int kMaxTail = 127;
constexpr WORD kDefaultStack = 0x2800;  // 10 KiB, a usual size for a small program
constexpr WORD kFirstTask = 0x2005;     // handles of tasks WinExec starts, every 8

std::string g_tail;
char g_tailBuffer[kMaxTail + 1];  // the program may change its command line in place
bool g_initFails = false;
WORD g_stack = kDefaultStack;
WORD g_nextTask = kFirstTask;
std::vector<w16::ExecRecord> g_history;

}  // namespace

BOOL InitTask(TASKINFO* info) {
    if (!info || g_initFails) return FALSE;
    size_t n = g_tail.size() < (size_t)kMaxTail ? g_tail.size() : (size_t)kMaxTail;
    std::memcpy(g_tailBuffer, g_tail.data(), n);
    g_tailBuffer[n] = 0;
    info->hInstance = w16::kernel::ProgramInstance();
    info->hPrevInstance = 0;
    info->lpCmdLine = g_tailBuffer;
    info->nCmdShow = SW_SHOWNORMAL;
    info->stackSize = g_stack;
    return TRUE;
}

void WaitEvent(WORD) {}

namespace w16 {

void SetCommandTail(const std::string& tail) { g_tail = tail.substr(0, kMaxTail); }
void SetInitTaskFails(bool fails) { g_initFails = fails; }
void SetTaskStackSize(WORD bytes) { g_stack = bytes; }
const std::vector<ExecRecord>& WinExecHistory() { return g_history; }

// The command tail: the arguments in the DOS character set, joined by single blanks.
void BootTask(int argc, char** argv) {
    ConfigureFromEnvironment();
    SetModuleHostPath("");  // the program's file, as the host names it
    std::string tail;
    for (int i = 1; i < argc && argv && argv[i]; ++i) {
        if (i > 1) tail += ' ';
        tail += kernel::Utf8ToOem(argv[i]);
        if (tail.size() >= (size_t)kMaxTail) break;
    }
    SetCommandTail(tail);
}

// The command tail: the line behind the program's name, which ends (as Windows' C runtime
// finds it) at the first blank or control character outside double quotes, and the blanks
// after it; in the DOS character set, as on POSIX.
void BootTaskFromCommandLine(std::u16string_view line) {
    ConfigureFromEnvironment();
    SetModuleHostPath("");
    line = line.substr(0, line.find(u'\0'));
    size_t i = 0;
    bool quoted = false;
    for (; i < line.size() && (line[i] > u' ' || quoted); ++i)
        if (line[i] == u'"') quoted = !quoted;
    while (i < line.size() && line[i] <= u' ') ++i;
    SetCommandTail(kernel::Utf8ToOem(utf16::ToUtf8(line.substr(i))));
}

namespace kernel {

std::vector<ExecRecord>& ExecHistory() { return g_history; }

WORD NewTaskHandle() {
    WORD h = g_nextTask;
    g_nextTask = (WORD)(g_nextTask + 8);
    if (g_nextTask > 0x7FF5) g_nextTask = kFirstTask;
    return h;
}

void ResetTask() {
    g_tail.clear();
    g_initFails = false;
    g_stack = kDefaultStack;
    g_nextTask = kFirstTask;
    g_history.clear();
}

// W16_INITTASK_FAIL=1: task start-up fails (the program then exits with 255).
void ConfigureTask() {
    if (const char* v = HostVariable("W16_INITTASK_FAIL")) g_initFails = IsTrueWord(v);
}

}  // namespace kernel
}  // namespace w16
