/*
 * Remembers a window to bring forward and whether the interface shell still has to be shown, both
 * in atomics, and acts on them when asked.
 */
#include "core/foreground.h"

#include <atomic>

#include "core/shell_message.h"

namespace {
std::atomic<platform::WindowHandle> target{0};
std::atomic<bool> pendingShow{false};
}  // namespace

void setForegroundTarget(platform::WindowHandle window) { target = window; }

void bringTargetToFront() {
  // Read once, so the tests and the raising concern the same window even if the target changes
  // meanwhile.
  const platform::WindowHandle window = target;
  if (window == 0 || window == platform::foregroundWindow()) return;
  if (const auto shell = interfaceShellWindow()) {
    if (shell == platform::foregroundWindow()) {
      sendToForeground(shell, window);
    } else {
      platform::setForegroundWindow(window);
    }
  }
  // Raising needs no extra permission here; the owner is asked directly.
  if (platform::windowProcessId(window) != 0) platform::setForegroundWindow(window);
}

void setInterfacePendingShow() { pendingShow = true; }
bool interfacePendingShow() { return pendingShow; }

void showInterfaceOnce() {
  if (!pendingShow) return;
  const auto shell = interfaceShellWindow();
  // The flag stays set while there is no shell window, so a later call tries again.
  if (shell == 0) return;
  platform::sendMessage(shell, platform::kMsgShowWindow, 1, 0);
  platform::setForegroundWindow(shell);
  pendingShow = false;
}
