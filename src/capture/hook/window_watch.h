#pragma once
#include <atomic>
#include <cstdint>
#include <thread>

// Watches one browser window from a thread of its own, over a display
// connection of its own: it counts as closed once the window is destroyed,
// its process is gone or the display went away, and each time the window
// is minimised (the window manager marks it iconic or hidden) message 2025
// goes to the control window.
class WindowWatch {
 public:
  WindowWatch(unsigned long window, uint32_t controlWindow);
  ~WindowWatch();  // stops the thread
  WindowWatch(const WindowWatch&) = delete;
  WindowWatch& operator=(const WindowWatch&) = delete;

  bool closed() const { return closed_; }

 private:
  void run();
  unsigned long window_;
  uint32_t controlWindow_;
  int wakeFd_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> closed_{false};
  std::atomic<bool> finished_{false};
  std::thread thread_;
};
