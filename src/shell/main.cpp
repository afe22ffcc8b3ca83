// MorvextUI: the interface shell, a window with an embedded browser showing
// the interface that Morvext serves.
#include <string>
#include <vector>

#include "shell/command_line.h"
#include "shell/shell_program.h"

int main(int argc, char** argv) {
  const ShellLaunch launch = parseShellCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  switch (launch.kind) {
    case ShellLaunchKind::BrowserHelper:
      return 0;
    case ShellLaunchKind::Invalid:
      return -1;
    case ShellLaunchKind::Browser:
      break;
  }
  return runShell(launch.startAddress);
}
