// GetDOSEnvironment: the host environment as the DOS environment block.
#include <string>
#include <vector>

#include "platform/kernel/kernel_host.h"
#include "platform/kernel/kernel_internal.h"
#include "platform/machine.h"
#include "platform/win16.h"

namespace {

// The block handed out; it is rebuilt only when its contents change, so a pointer the
// program holds stays good as long as the environment does.
std::string g_block;

// The value of NAME= among the variables (names compared exactly, as DOS stores them).
const std::string* Find(const std::vector<std::string>& vars, const std::string& name) {
    for (const std::string& v : vars)
        if (v.compare(0, name.size() + 1, name + "=") == 0) return &v;
    return nullptr;
}

}  // namespace

// Zero-ended strings, ended by an empty one. When there is no TEMP, one is added that
// names the host's folder for temporary files as a DOS path (on POSIX TMPDIR, else /tmp),
// so programs find one.
LPSTR GetDOSEnvironment() {
    std::vector<std::string> vars = w16::kernel::BaseEnvironment();
    if (!Find(vars, "TEMP")) {
        std::string dos = w16::kernel::host::DefaultTemp(vars);
        if (!dos.empty()) vars.push_back("TEMP=" + dos);
    }
    std::string block;
    for (const std::string& v : vars) {
        if (v.empty()) continue;  // an empty string would end the block early
        block += v;
        block += '\0';
    }
    block += '\0';
    if (block != g_block) g_block = block;
    return g_block.data();
}
