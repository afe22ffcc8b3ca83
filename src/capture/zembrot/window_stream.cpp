#include "capture/zembrot/window_stream.h"

#include <cstdio>

#include "capture/drawing_pace.h"
#include "capture/picture_convert.h"
#include "capture/sink_sender.h"
#include "capture/window_capture.h"
#include "capture/x11_connection.h"
#include "capture/zembrot/capture_target.h"
#include "capture/zembrot/pointer_overlay.h"
#include "core/capture_messages.h"
#include "platform/clock.h"

namespace {

constexpr int kFindTimeoutMs = 10000;
// Morvext takes external pictures of at most 720 rows with the header row
// included: 719 rows of the window.
constexpr int kMostWidth = 1280;
constexpr int kMostRows = 719;
constexpr int64_t kRepeatIntervalMs = 250;
constexpr int64_t kSinkAbsenceMs = 5000;

void say(const char* text) { std::fprintf(stderr, "Zembrot: %s\n", text); }

}  // namespace

int streamWindow(const CaptureOptions& options, const std::atomic<bool>& stop) {
  auto connection = capture::X11Connection::open("");
  if (!connection) {
    say("cannot open the display");
    return 1;
  }
  const capture::XWindowId window =
      findCaptureTarget(*connection, options.pid, options.mode, kFindTimeoutMs);
  if (window == 0) {
    say("no window of that process to capture");
    return 1;
  }
  // Composited when the server can: the window's own contents, also where
  // other windows cover it.
  auto capture = capture::WindowCapture::create(*connection, window, true);
  if (!capture) {
    say("cannot capture the window (no shared memory?)");
    return 1;
  }
  std::unique_ptr<PointerOverlay> pointer;
  if (options.mode == kModeClientAreaWithPointer) pointer = PointerOverlay::create(*connection, window);

  capture::QueuedSinkSender sink(kExternalPictureSinkClass, kExternalPictureSinkTitle, 2);
  // A drawn picture is stamped one of the page's frames before it reached
  // the server, when the page drew it.
  capture::DrawingPace pace;
  const double periodMs = 1000.0 / options.rate;
  double nextMs = preciseClockMs();
  int64_t lastSentMs = -kRepeatIntervalMs;
  int64_t lastReachedMs = clockMs();
  while (!stop) {
    nextMs += periodMs;
    const double waitMs = nextMs - preciseClockMs();
    if (waitMs > 0) {
      sleepMs(static_cast<int64_t>(waitMs));
    } else if (waitMs < -periodMs) {
      nextMs = preciseClockMs();  // far behind: drop the missed pictures
    }
    const int64_t now = clockMs();
    if (sink.reaching()) lastReachedMs = now;
    if (now - lastReachedMs > kSinkAbsenceMs) break;  // Morvext has gone
    const bool drawn = capture->takeDamage();
    bool changed = drawn;
    if (pointer) changed = pointer->update() || changed;
    if (!changed && now - lastSentMs < kRepeatIntervalMs) continue;
    if (!capture->grab(kMostWidth, kMostRows)) {
      if (!connection->exists(window)) break;
      continue;
    }
    int64_t shownMs = now;
    if (drawn) {
      const double drawnMs = capture::drawnAtMs(capture->lastDamageTime(), static_cast<double>(now));
      pace.drawn(drawnMs);
      shownMs = static_cast<int64_t>(drawnMs - pace.frameMs());
    }
    platform::SharedBytes message = sink.spareBuffer();
    if (!capture::buildExternalPicture(capture->picture(), now, shownMs, message)) continue;
    if (pointer) pointer->drawInto(message);
    sink.post(kExternalPictureId, std::move(message));
    lastSentMs = now;
  }
  return 0;
}
