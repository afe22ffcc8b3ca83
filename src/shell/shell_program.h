#pragma once
#include <string>

// Runs the shell showing START_ADDRESS until its window closes; the
// process's exit code (0, also when no window can be made).
int runShell(const std::string& startAddress);
