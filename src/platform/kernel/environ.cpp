// The DOS environment, the Windows directory and WIN.INI.
#include "platform/kernel/kernel_internal.h"
#include "platform/machine.h"

namespace w16::kernel {

void ResetEnvironment() {}
void ConfigureEnvironment() {}

}  // namespace w16::kernel
