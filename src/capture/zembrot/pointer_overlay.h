#pragma once
#include <cstdint>
#include <memory>

#include "capture/x11_connection.h"
#include "platform/shared_bytes.h"

// The mouse pointer as the screen shows it (XFixes), drawn into external
// pictures of one window.
class PointerOverlay {
 public:
  // Null when the display has no XFixes.
  static std::unique_ptr<PointerOverlay> create(capture::X11Connection& connection,
                                                capture::XWindowId window);
  ~PointerOverlay();
  PointerOverlay(const PointerOverlay&) = delete;
  PointerOverlay& operator=(const PointerOverlay&) = delete;

  // Reads the pointer's picture and place; true when either changed since
  // the last call.
  bool update();
  // Blends the pointer into MESSAGE, an external picture of the window
  // (header row first, then the rows bottom up).
  void drawInto(platform::SharedBytes& message) const;

 private:
  struct State;
  explicit PointerOverlay(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};
