// Modules: the running program's file, the table of loaded modules, and the built-in
// libraries that LoadLibrary can load.
#include "platform/kernel/kernel_internal.h"
#include "platform/machine.h"

namespace w16::kernel {

void ResetModules() {}
void ConfigureModules() {}

}  // namespace w16::kernel
