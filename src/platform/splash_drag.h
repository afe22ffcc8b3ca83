#pragma once
// Dragging the splash with the left button: it starts moving only once the
// cursor went more than 8 pixels from where it was pressed, and from then on
// follows the cursor (also in later drags).
#include <optional>
#include <utility>

namespace platform::detail {

class SplashDrag {
 public:
  // Screen positions of the cursor and of the window's top-left corner.
  void press(int cursorX, int cursorY, int windowX, int windowY);
  // Where the window goes now, or no value while it stays.
  std::optional<std::pair<int, int>> move(int cursorX, int cursorY);
  void release();

 private:
  bool pressed_ = false;
  bool dragging_ = false;
  int pressX_ = 0;
  int pressY_ = 0;
  int windowX_ = 0;
  int windowY_ = 0;
};

}  // namespace platform::detail
