/*
 * Finds a running Morvext by its main window and passes this start on to it, trying its interface
 * window before the default browser.
 */
#include "app/running_instance.h"

#include <cstdio>
#include <string>

#include "core/settings.h"
#include "core/shell_message.h"
#include "platform/desktop.h"
#include "platform/process.h"

platform::WindowHandle runningInstanceWindow() {
  return platform::findWindow(kMainWindowClass, kMainWindowTitle);
}

// Needs the settings loaded beforehand, as the address takes its port from them.
int handOverToRunningInstance(platform::WindowHandle running) {
  const auto shown = platform::sendMessage(running, kMsgCommand, kCommandShowInterface, 0);
  // No reply at all is treated like an answer of 0: both go on to the browser.
  if (shown && *shown == 1) return 0;
  // Both read the same program folder's settings, so the port is the same.
  const std::string address =
      "http://localhost:" + std::to_string(currentSettings().httpPort) + "/index.html";
  if (platform::isDesktop() && platform::openWithDefaultApplication(address)) return 0;
  std::fprintf(stderr, "Morvext is already running; its interface is at %s\n", address.c_str());
  return 1;
}
