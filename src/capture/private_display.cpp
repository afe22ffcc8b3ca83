/*
 * Starts Xvfb as a helper process and learns over a pipe which display number it picked. start
 * hands the pipe's write end to the child, and readDisplayNumber polls the read end until a line
 * arrives, the child dies or the time is up. The resulting object owns the process, which its
 * destructor stops.
 */
#include "capture/private_display.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "platform/process.h"

namespace {

constexpr int kStartTimeoutMs = 10000;
constexpr int kDisplayFdInChild = 3;

// Reads the display number Xvfb writes once it is ready ("-displayfd").
std::string readDisplayNumber(int fd, int pid) {
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd watched{fd, POLLIN, 0};
    // Short waits of 100 ms let the loop notice a dead child long before the 10 s are up.
    const int ready = poll(&watched, 1, 100);
    if (ready < 0 && errno != EINTR) break;
    if (ready > 0) {
      char buffer[32];
      const ssize_t got = read(fd, buffer, sizeof buffer);
      if (got <= 0) break;
      text.append(buffer, static_cast<std::size_t>(got));
      if (text.find('\n') != std::string::npos) break;
    } else if (!platform::helperRunning(pid)) {
      break;
    }
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  // Only digits count as a number; an empty result tells start that the server failed.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return {};
  return text;
}

}  // namespace

std::unique_ptr<PrivateDisplay> PrivateDisplay::start(int width, int height, std::string* error) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    if (error) *error = "no pipe for the display server";
    return nullptr;
  }
  platform::HelperOptions options;
  options.program = "Xvfb";
  options.args = {"-displayfd", std::to_string(kDisplayFdInChild),
                  "-screen", "0", std::to_string(width) + "x" + std::to_string(height) + "x24",
                  "-nolisten", "tcp", "-noreset"};
  options.passFds = {{fds[1], kDisplayFdInChild}};
  const std::optional<int> pid = platform::startHelper(options);
  // While this copy stayed open, read could not report the end of the pipe after Xvfb exits.
  close(fds[1]);
  if (!pid) {
    close(fds[0]);
    if (error) *error = "cannot start Xvfb (is the xvfb package installed?)";
    return nullptr;
  }
  const std::string number = readDisplayNumber(fds[0], *pid);
  close(fds[0]);
  if (number.empty()) {
    // No object owns the process yet, so it has to be stopped here.
    platform::stopHelper(*pid, 1000);
    if (error) *error = "Xvfb did not come up";
    return nullptr;
  }
  return std::unique_ptr<PrivateDisplay>(new PrivateDisplay(*pid, ":" + number));
}

PrivateDisplay::~PrivateDisplay() { platform::stopHelper(pid_, 2000); }

bool PrivateDisplay::running() const { return platform::helperRunning(pid_); }
