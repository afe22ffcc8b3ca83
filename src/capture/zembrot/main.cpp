// Zembrot PID RATE MODE: sends the browser window's pictures to Morvext.
#include <signal.h>

#include <atomic>
#include <cstdio>

#include "capture/zembrot/capture_options.h"
#include "capture/zembrot/window_stream.h"

namespace {

// Set from the signal handler and polled by streamWindow, so a stop takes effect when its loop
// condition is next tested.
std::atomic<bool> stopRequested{false};

void onStopSignal(int) { stopRequested = true; }

}  // namespace

int main(int argc, char** argv) {
  std::string error;
  const auto options = parseCaptureOptions(argc, argv, &error);
  if (!options) {
    std::fprintf(stderr, "Zembrot: %s\n", error.c_str());
    return 2;
  }
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  // With one handler for all three signals, each ends the stream through the normal return path.
  for (const int number : {SIGTERM, SIGINT, SIGHUP}) sigaction(number, &action, nullptr);
  return streamWindow(*options, stopRequested);
}
