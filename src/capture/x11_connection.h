#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// One connection to an X display, with the lookups capture needs. X errors
// (a window that went away mid-request) are recorded, never fatal.
typedef struct _XDisplay Display;

namespace capture {

using XWindowId = unsigned long;

struct WindowGeometry {
  int width = 0;
  int height = 0;
  bool viewable = false;
};

class X11Connection {
 public:
  // Null when the display cannot be opened (name empty: $DISPLAY).
  static std::unique_ptr<X11Connection> open(const std::string& displayName);
  ~X11Connection();
  X11Connection(const X11Connection&) = delete;
  X11Connection& operator=(const X11Connection&) = delete;

  Display* display() const { return display_; }
  XWindowId root() const;
  int fd() const;  // readable when events wait

  // The top-level windows (children of the root), bottom to top.
  std::vector<XWindowId> topLevelWindows();
  // _NET_WM_NAME, else WM_NAME; empty when it has none.
  std::string windowTitle(XWindowId window);
  // _NET_WM_PID; 0 when not set.
  uint32_t windowProcessId(XWindowId window);
  std::optional<WindowGeometry> geometry(XWindowId window);
  // Follows WM_TRANSIENT_FOR up to the window that has no owner.
  XWindowId rootOwner(XWindowId window);
  // Whether the window still exists.
  bool exists(XWindowId window);

  // The largest viewable top-level window of the process (or of any process
  // when pid is 0), or one of the given title; 0 when none.
  XWindowId findWindowOfProcess(uint32_t pid);
  XWindowId findWindowByTitle(const std::string& title);

  // Whether an X error arrived since the last call (and clears it).
  bool takeError();

 private:
  explicit X11Connection(Display* display) : display_(display) {}
  Display* display_;
};

}  // namespace capture
