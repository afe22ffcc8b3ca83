#pragma once
#include <string>
#include <vector>

// What MorvextUI's command line asks for (the arguments after the program
// name; the first one decides).
enum class ShellLaunchKind {
  // A helper-process line of the embedded browser ("--type=renderer" or
  // "--type=gpu-process"). Qt WebEngine starts helpers of its own program,
  // so such a start has nothing to do and ends at once with 0.
  BrowserHelper,
  Browser,  // the shell itself, showing the start address
  Invalid,  // anything else: exit -1 without a window
};

struct ShellLaunch {
  ShellLaunchKind kind = ShellLaunchKind::Invalid;
  std::string startAddress;  // Browser only
};

// Longest start address kept; longer ones are cut.
constexpr std::size_t kMaxStartAddress = 1023;

// "--Morvext ADDRESS": the interface, ADDRESS + "index.html";
// "--MorvextPlayer ADDRESS": ADDRESS itself. Exactly one address must follow.
ShellLaunch parseShellCommandLine(const std::vector<std::string>& args);
