#include "media/capture_input.h"

#include <atomic>

#include "core/shell_message.h"

namespace {
std::atomic<int> g_webMode{WEB_MODE_NONE};
}  // namespace

int webMode() { return g_webMode.load(); }
void setWebMode(int mode) { g_webMode.store(mode); }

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

