#pragma once
#include <memory>
#include <string>

// A private X display (Xvfb) owned by this program: nothing of it reaches the
// user's screen. The server ends with this object, and also when the thread
// that started it ends (so the program never leaves it behind).
class PrivateDisplay {
 public:
  // Starts Xvfb on a free display number with one screen of the given size
  // at 24-bit depth and waits until it accepts clients. Null (with a reason
  // in *error) when Xvfb is missing or does not come up within 10 s.
  static std::unique_ptr<PrivateDisplay> start(int width, int height, std::string* error);
  ~PrivateDisplay();
  PrivateDisplay(const PrivateDisplay&) = delete;
  PrivateDisplay& operator=(const PrivateDisplay&) = delete;

  const std::string& name() const { return name_; }  // ":N", the DISPLAY value
  int pid() const { return pid_; }
  bool running() const;

 private:
  PrivateDisplay(int pid, std::string name) : pid_(pid), name_(std::move(name)) {}
  int pid_;
  std::string name_;
};
