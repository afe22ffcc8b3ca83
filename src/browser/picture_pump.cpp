#include "browser/picture_pump.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "capture/picture_convert.h"
#include "capture/sink_sender.h"
#include "capture/window_capture.h"
#include "capture/x11_connection.h"
#include "core/capture_messages.h"
#include "platform/clock.h"

namespace {

constexpr double kMinIntervalMs = 16.0;     // at most about 60 pictures a second
constexpr double kRepeatIntervalMs = 250.0;  // a still page is sent again this often
constexpr double kProbeIntervalMs = 250.0;   // while no sink listens
constexpr int kLookIntervalMs = 50;
constexpr double kLeastStepMs = 0.01;  // between the stamps of two pictures

}  // namespace

PicturePump::PicturePump(std::string displayName, std::function<double()> heldBackMs)
    : displayName_(std::move(displayName)), heldBackMs_(std::move(heldBackMs)) {
  thread_ = std::thread([this] { run(); });
}

PicturePump::~PicturePump() {
  stopping_ = true;
  thread_.join();
}

bool PicturePump::waitForWindow(int timeoutMs) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!capturing_ && !failed_ && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return capturing_;
}

void PicturePump::run() {
  auto connection = capture::X11Connection::open(displayName_);
  if (!connection) {
    std::fprintf(stderr, "chromium/chrome: cannot open display %s\n", displayName_.c_str());
    failed_ = true;
    return;
  }
  capture::QueuedSinkSender sender(kDirectPictureSinkClass, kDirectPictureSinkTitle, 2);
  std::unique_ptr<capture::WindowCapture> window;
  double lastSentMs = -1e9;
  double lastStampMs = -1e9;
  bool pending = false;  // drawn on since the last picture
  while (!stopping_) {
    if (!window) {
      capturing_ = false;
      // The browser's window is the largest one on this private display.
      const capture::XWindowId found = connection->findWindowOfProcess(0);
      if (found != 0) window = capture::WindowCapture::create(*connection, found, false);
      if (!window) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kLookIntervalMs));
        continue;
      }
      pending = true;
    }
    pending = window->takeDamage() || pending;
    const double now = preciseClockMs();
    const double since = now - lastSentMs;
    const double interval = !sender.reaching() ? kProbeIntervalMs
                            : pending          ? kMinIntervalMs
                                               : kRepeatIntervalMs;
    if (since < interval) {
      pollfd watched{connection->fd(), POLLIN, 0};
      const double wait = std::min(interval - since, pending ? interval : 20.0);
      poll(&watched, 1, std::max(1, static_cast<int>(wait + 0.999)));
      continue;
    }
    if (!window->grab(kDirectPictureWidth, kDirectPictureHeight)) {
      window.reset();
      continue;
    }
    capturing_ = true;
    // A picture of new drawing carries the time the page made it; one of a
    // page that stood still, the time it was taken. Never earlier than the
    // picture before (which may have been stamped when it was taken).
    const double drawnMs =
        pending ? capture::drawnAtMs(window->lastDamageTime(), now) - heldBackMs_() : now;
    const double shownMs = std::max(drawnMs, lastStampMs + kLeastStepMs);
    lastStampMs = shownMs;
    platform::SharedBytes message = sender.spareBuffer();
    if (capture::buildDirectPicture(window->picture(), shownMs, message)) {
      sender.post(0, std::move(message));
      ++sent_;
    }
    lastSentMs = now;
    pending = false;
  }
}
