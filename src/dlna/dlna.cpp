#include "dlna/dlna.h"

#include <mutex>

// Nothing there yet: no UPnP stack is built, so DLNA never counts as started.
namespace {
std::mutex stateMutex;
std::string stateText;
}  // namespace

bool dlnaStart(const std::string&, const std::string&) { return false; }
bool dlnaStop() { return false; }
bool dlnaReloadConfig(const std::string&) { return true; }
bool dlnaRefreshRenderers() { return false; }
bool dlnaSetRenderersChangedCallback(void (*)()) { return false; }

void setDlnaStateText(const std::string& text) {
  std::lock_guard lock(stateMutex);
  stateText = text;
}

std::string dlnaStateText() {
  std::lock_guard lock(stateMutex);
  return stateText;
}
