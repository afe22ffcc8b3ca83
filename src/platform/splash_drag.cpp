/*
 * Works out each window position as the corner at press time plus the cursor's whole offset since
 * then, so skipped moves add no error.
 */
#include "platform/splash_drag.h"

namespace platform::detail {

void SplashDrag::press(int cursorX, int cursorY, int windowX, int windowY) {
  pressed_ = true;
  pressX_ = cursorX;
  pressY_ = cursorY;
  windowX_ = windowX;
  windowY_ = windowY;
}

std::optional<std::pair<int, int>> SplashDrag::move(int cursorX, int cursorY) {
  if (!pressed_) return std::nullopt;
  const long dx = cursorX - pressX_;
  const long dy = cursorY - pressY_;
  // Squares avoid a root: an offset of (8, 0) gives 64 and stays, (6, 6) gives 72 and starts.
  if (dx * dx + dy * dy > 64) dragging_ = true;
  if (!dragging_) return std::nullopt;
  return std::pair<int, int>(windowX_ + static_cast<int>(dx), windowY_ + static_cast<int>(dy));
}

void SplashDrag::release() { pressed_ = false; }

}  // namespace platform::detail
