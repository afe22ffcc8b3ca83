#pragma once
#include <cstdint>
#include <memory>

#include "capture/x11_connection.h"

// Pictures of one X window through shared memory (MIT-SHM). With
// compositing the window's own contents are read even where other windows
// cover it; without, what the screen shows of it. A damage watch tells
// whether anything was drawn since the last picture.
namespace capture {

// 32-bit pixels in memory order blue, green, red, unused; top row first.
struct WindowPicture {
  const uint8_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  int stride = 0;  // bytes per row
};

class WindowCapture {
 public:
  // Null when the display lacks shared memory or the window is unusable.
  // useComposite: redirect the window off-screen when the server has
  // XComposite (falls back to the window itself when it has not).
  static std::unique_ptr<WindowCapture> create(X11Connection& connection, XWindowId window,
                                               bool useComposite);
  ~WindowCapture();
  WindowCapture(const WindowCapture&) = delete;
  WindowCapture& operator=(const WindowCapture&) = delete;

  // Takes a picture of the window at its current size, at most maxWidth x
  // maxHeight of its top-left corner. False when the window is gone.
  bool grab(int maxWidth, int maxHeight);
  WindowPicture picture() const;

  // Handles waiting X events; true when the window was drawn on since the
  // last call (always true before the first).
  bool takeDamage();
  bool composited() const;
  // The X server's time (milliseconds, 32 bits) of the last damage report
  // takeDamage saw: when drawing on the window began after the last
  // picture. 0 before the first.
  unsigned long lastDamageTime() const;

 private:
  struct State;
  explicit WindowCapture(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// When a picture grabbed at nowMs (clockMs() or preciseClockMs()) was drawn:
// the damage time DAMAGETIME, unwrapped, when it is recent; else nowMs. On
// Linux the X server's time is the same monotonic clock in milliseconds,
// kept in 32 bits. A picture grabbed after its drawing is stamped with the
// drawing, so a grab that waited (for the send interval, for the receiver)
// does not make it late against its sound.
double drawnAtMs(unsigned long damageTime, double nowMs);

}  // namespace capture
