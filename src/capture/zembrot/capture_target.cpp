/*
 * Picks the window to capture by trying three lookups in order of preference, repeating them until
 * one succeeds or the time is up. A window named in the environment wins without a comparison of
 * its process. With pid 0 any window with the expected title will do, and the search by size is
 * skipped.
 */
#include "capture/zembrot/capture_target.h"

#include <X11/Xlib.h>

#include <cstdlib>
#include <string>

#include "capture/zembrot/capture_options.h"
#include "platform/clock.h"

namespace {

capture::XWindowId namedWindow(capture::X11Connection& connection) {
  const char* named = std::getenv("MORVEXT_CAPTURE_WINDOW");
  if (!named || !*named) return 0;
  // Base 0 accepts decimal as well as hexadecimal, so 0x1400007 and 20971527 name the same window.
  // Text that is no number gives 0, which counts as not named.
  const capture::XWindowId window = std::strtoul(named, nullptr, 0);
  return window != 0 && connection.exists(window) ? window : 0;
}

capture::XWindowId titledWindowOf(capture::X11Connection& connection, uint32_t pid) {
  const capture::XWindowId titled = connection.findWindowByTitle("--Morvext--");
  if (titled == 0 || (pid != 0 && connection.windowProcessId(titled) != pid)) return 0;
  return titled;
}

// The child of the root that holds WINDOW: its frame under a window
// manager, the window itself without one.
capture::XWindowId topLevelAncestor(capture::X11Connection& connection, capture::XWindowId window) {
  Display* display = connection.display();
  for (int depth = 0; depth < 16; ++depth) {
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    const bool ok = XQueryTree(display, window, &root, &parent, &children, &count) != 0;
    if (children) XFree(children);
    // A parent equal to the root means that this window is the top-level one.
    if (!ok || parent == 0 || parent == root) break;
    window = parent;
  }
  connection.takeError();
  return window;
}

}  // namespace

capture::XWindowId findCaptureTarget(capture::X11Connection& connection, uint32_t pid, int mode,
                                     int timeoutMs) {
  const int64_t deadline = clockMs() + timeoutMs;
  for (;;) {
    capture::XWindowId window = namedWindow(connection);
    if (window == 0) window = titledWindowOf(connection, pid);
    if (window == 0 && pid != 0) window = connection.findWindowOfProcess(pid);
    if (window != 0) return mode == kModeWithFrame ? topLevelAncestor(connection, window) : window;
    // Tested after the lookups, so they run at least once even with a timeout of 0.
    if (clockMs() >= deadline) return 0;
    sleepMs(100);
  }
}
