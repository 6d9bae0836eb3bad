// The machine as a whole: resetting every part of the platform, reading the W16_*
// configuration, and the hooks through which the other areas take part in both.
#include <cctype>
#include <string>
#include <vector>

#include "platform/kernel/kernel_host.h"
#include "platform/kernel/kernel_internal.h"
#include "platform/machine.h"

namespace {

// Function-local so that hooks registered from static initialisers of other files find
// the lists already built.
std::vector<void (*)()>& ResetHooks() {
    static std::vector<void (*)()> hooks;
    return hooks;
}
std::vector<void (*)()>& ConfigureHooks() {
    static std::vector<void (*)()> hooks;
    return hooks;
}

void AddOnce(std::vector<void (*)()>& list, void (*hook)()) {
    if (!hook) return;
    for (auto h : list)
        if (h == hook) return;
    list.push_back(hook);
}

}  // namespace

namespace w16 {

void AddResetHook(void (*hook)()) { AddOnce(ResetHooks(), hook); }
void AddConfigureHook(void (*hook)()) { AddOnce(ConfigureHooks(), hook); }

void ResetMachine() {
    kernel::ResetHeaps();
    kernel::ResetSystem();
    kernel::ResetModules();
    kernel::ResetEnvironment();
    kernel::ResetTask();
    // A hook may register further hooks; index so that the loop survives that.
    for (size_t i = 0; i < ResetHooks().size(); ++i) ResetHooks()[i]();
}

void ConfigureFromEnvironment() {
    kernel::ConfigureSystem();
    kernel::ConfigureHeaps();
    kernel::ConfigureModules();
    kernel::ConfigureEnvironment();
    kernel::ConfigureTask();
    for (size_t i = 0; i < ConfigureHooks().size(); ++i) ConfigureHooks()[i]();
}

namespace kernel {

const char* HostVariable(const char* name) { return host::Variable(name); }

bool IsTrueWord(const std::string& value) {
    std::string v;
    for (char c : value) v += (char)std::tolower((unsigned char)c);
    return v == "1" || v == "yes" || v == "on" || v == "true";
}

}  // namespace kernel
}  // namespace w16
