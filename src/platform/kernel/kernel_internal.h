// Pieces of KERNEL that its own files share: the per-file reset and configuration steps
// that ResetMachine and ConfigureFromEnvironment run, and small helpers for W16_* values.
#pragma once
#include <string>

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

}  // namespace w16::kernel
