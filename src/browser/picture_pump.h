#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

// Sends the browser window's pictures to the main program's direct picture
// sink: whenever the page drew something, at most 60 times a second, and the
// last picture again every 250 ms while the page stands still (so a sink
// that just switched to web pictures gets one). A picture of new drawing is
// stamped with the time it was drawn less what heldBackMs() says chromium
// held the page's frames back (frame_lag.h), the time the page made it.
class PicturePump {
 public:
  PicturePump(std::string displayName, std::function<double()> heldBackMs);
  ~PicturePump();
  PicturePump(const PicturePump&) = delete;
  PicturePump& operator=(const PicturePump&) = delete;

  // Waits until the browser's window is found and captured; false after
  // timeoutMs or when the display cannot be used.
  bool waitForWindow(int timeoutMs) const;
  int64_t picturesSent() const { return sent_; }

 private:
  void run();
  std::string displayName_;
  std::function<double()> heldBackMs_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> capturing_{false};
  std::atomic<bool> failed_{false};
  std::atomic<int64_t> sent_{0};
  std::thread thread_;
};
