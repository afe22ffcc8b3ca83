#include "media/capture_input.h"

#include "core/shell_message.h"

// The capture sinks and the web-capture controller are not built yet: these
// entry points keep their contracts and do nothing.
void createCaptureSinks() {}
void destroyCaptureSinks() {}
bool startGlenvix(const std::string& address) {
  (void)address;
  return false;
}
void stopGlenvix() {}
bool glenvixRunsWithAddress() { return false; }
bool openWaitWindow(const std::string& text, int milliseconds, const std::string& timeoutText) {
  (void)text;
  (void)milliseconds;
  (void)timeoutText;
  return false;
}
bool waitWindowOpen() { return false; }

void sendBrowserHome() {
  constexpr int32_t kAppCommand = 793;
  constexpr uint32_t kBrowserHome = 0x70000;
  sendShellMessage(kShellPostMessage, kAppCommand, 0, kBrowserHome, 0);
}
