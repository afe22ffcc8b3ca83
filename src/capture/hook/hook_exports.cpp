// The three functions Glenvix takes from hook.so by name.
#include <memory>
#include <mutex>

#include "capture/hook/hook_api.h"
#include "capture/hook/window_watch.h"

namespace {

std::mutex watchMutex;
std::unique_ptr<WindowWatch> watch;

}  // namespace

extern "C" {

__attribute__((visibility("default"))) bool SetHook(unsigned long browserWindow,
                                                    uint32_t controlWindow) {
  std::lock_guard lock(watchMutex);
  watch.reset();
  watch = std::make_unique<WindowWatch>(browserWindow, controlWindow);
  return true;
}

__attribute__((visibility("default"))) void RemoveHook() {
  std::lock_guard lock(watchMutex);
  watch.reset();
}

// True once the watched window has gone; stays true after RemoveHook.
__attribute__((visibility("default"))) bool hasChromeClosed() {
  static bool closedBeforeRemoval = false;
  std::lock_guard lock(watchMutex);
  if (watch) closedBeforeRemoval = watch->closed();
  return closedBeforeRemoval;
}

}
