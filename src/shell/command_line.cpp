/*
 * Sorts the arguments into a launch kind, which stays Invalid unless the first one is recognised.
 */
#include "shell/command_line.h"

ShellLaunch parseShellCommandLine(const std::vector<std::string>& args) {
  ShellLaunch launch;
  if (args.empty()) return launch;
  const std::string& first = args[0];
  if (first == "--type=gpu-process" || first == "--type=renderer") {
    launch.kind = ShellLaunchKind::BrowserHelper;
    return launch;
  }
  const bool interface = first == "--Morvext";
  if ((!interface && first != "--MorvextPlayer") || args.size() != 2) return launch;
  launch.kind = ShellLaunchKind::Browser;
  // The interface address must bring its own final slash, as none is added: "ui/" becomes
  // "ui/index.html".
  launch.startAddress = interface ? args[1] + "index.html" : args[1];
  if (launch.startAddress.size() > kMaxStartAddress) launch.startAddress.resize(kMaxStartAddress);
  return launch;
}
