#pragma once
#include <atomic>
#include <memory>
#include <string>
#include <thread>

// Sends the browser window's pictures to the main program's direct picture
// sink: whenever the page drew something, at most 60 times a second, and the
// last picture again every 250 ms while the page stands still (so a sink
// that just switched to web pictures gets one).
class PicturePump {
 public:
  explicit PicturePump(std::string displayName);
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
  std::atomic<bool> stopping_{false};
  std::atomic<bool> capturing_{false};
  std::atomic<bool> failed_{false};
  std::atomic<int64_t> sent_{0};
  std::thread thread_;
};
