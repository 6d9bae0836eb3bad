// The task: what InitTask hands the program at start-up, and BootTask, which prepares it.
#include "platform/kernel/kernel_internal.h"
#include "platform/machine.h"

namespace w16::kernel {

void ResetTask() {}
void ConfigureTask() {}

}  // namespace w16::kernel
