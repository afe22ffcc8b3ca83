#pragma once
#include <string>

#include "capture/x11_connection.h"

// Looks for a window with a given title. Besides a look through the window
// tree it follows new windows and their title changes, so a title that a
// page shows only for a moment is still seen.
class TitledWindowWatch {
 public:
  // Watching starts here: make it before the window's program starts.
  TitledWindowWatch(capture::X11Connection& connection, std::string title);

  // The window seen with the title since the last look or showing it now;
  // 0 when none.
  capture::XWindowId look();

 private:
  void follow(capture::XWindowId window);
  capture::X11Connection& connection_;
  std::string title_;
  capture::XWindowId seen_ = 0;
};

// Asks a window to close as its close button would (WM_DELETE_WINDOW).
void requestWindowClose(capture::X11Connection& connection, capture::XWindowId window);
