/*
 * Settles once per process whether the Qt shell or the headless one serves the program, and hands
 * out the matching shell from then on.
 */
#include "platform/desktop.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/desktop_mode.h"
#include "platform/main_loop_internal.h"

namespace platform {
namespace {

std::atomic<bool> desktopChosen{false};
std::atomic<bool> preferX11{false};
std::once_flag chooseOnce;

bool environmentSet(const char* name) {
  const char* value = std::getenv(name);
  // A variable set to an empty text counts as unset.
  return value && *value;
}

}  // namespace

void chooseDesktopMode(bool forceHeadless) {
  std::call_once(chooseOnce, [forceHeadless] {
    detail::setMainThread();
    if (forceHeadless || (!environmentSet("DISPLAY") && !environmentSet("WAYLAND_DISPLAY"))) return;
    if (!detail::displayUsable(preferX11)) {
      std::fprintf(stderr, "morvext: the display cannot be reached; running headless\n");
      return;
    }
    detail::startQtApplication();
    // Set only after the toolkit has started, so desktopShell does not hand out the Qt shell
    // earlier.
    desktopChosen = true;
  });
}

void chooseDesktopModePreferringX11() {
  // Must precede the call, which reads it; after an earlier choice it has no effect.
  preferX11 = true;
  chooseDesktopMode(false);
}

bool isDesktop() { return desktopChosen; }

DesktopShell& desktopShell() { return isDesktop() ? detail::qtShell() : detail::headlessShell(); }

}  // namespace platform
