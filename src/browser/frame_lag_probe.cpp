#include "browser/frame_lag_probe.h"

#include <chrono>
#include <cmath>
#include <cstdio>

#include "browser/frame_lag.h"

namespace {

using Json = nlohmann::json;

constexpr auto kTraceLength = std::chrono::milliseconds(1500);
constexpr auto kPause = std::chrono::milliseconds(1000);
constexpr auto kCompletionWait = std::chrono::milliseconds(3000);
constexpr double kFramePeriodMs = 1000.0 / 60.0;  // chromium's begin-frames off-screen
// A quarter of the traced periods: fewer main frames are a still page or a video.
constexpr int kLeastFrames = 22;

}  // namespace

FrameLagProbe::FrameLagProbe(PageControl& page) : page_(page) {
  page_.setTracingListener(
      [this](const std::string& method, const Json& params) { onTracing(method, params); });
  thread_ = std::thread([this] { run(); });
}

FrameLagProbe::~FrameLagProbe() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
  page_.setTracingListener(nullptr);
}

void FrameLagProbe::onTracing(const std::string& method, const Json& params) {
  std::lock_guard lock(mutex_);
  if (method == "Tracing.dataCollected") {
    const auto value = params.find("value");
    if (value == params.end() || !value->is_array()) return;
    for (const Json& event : *value) collected_.push_back(event);
  } else if (method == "Tracing.tracingComplete") {
    traceComplete_ = true;
    changed_.notify_all();
  }
}

bool FrameLagProbe::traceOnce(Json& events) {
  {
    std::lock_guard lock(mutex_);
    collected_ = Json::array();
    traceComplete_ = false;
  }
  const Json config = {{"includedCategories", Json::array({kFrameTraceCategory})},
                       {"excludedCategories", Json::array({"*"})}};
  if (!page_.devTools().call("Tracing.start",
                             {{"traceConfig", config}, {"transferMode", "ReportEvents"}})) {
    return false;
  }
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, kTraceLength, [this] { return stopping_; });
  lock.unlock();
  // Ended even when stopping, so that chromium does not trace on.
  const bool ended = page_.devTools().call("Tracing.end", Json::object()).has_value();
  lock.lock();
  if (!ended) return false;
  changed_.wait_for(lock, kCompletionWait, [this] { return traceComplete_ || stopping_; });
  if (!traceComplete_) return false;
  events = std::move(collected_);
  collected_ = Json::array();
  return true;
}

void FrameLagProbe::run() {
  bool told = false;
  double lastReading = -1;
  for (bool first = true;; first = false) {
    if (!first) {
      std::unique_lock lock(mutex_);
      changed_.wait_for(lock, kPause, [this] { return stopping_; });
    }
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
    }
    Json events;
    if (!traceOnce(events)) {
      std::lock_guard lock(mutex_);
      if (!told && !stopping_ && page_.connected()) {
        std::fprintf(stderr, "chromium/chrome: cannot trace the page's frames; "
                             "its pictures keep the time they were drawn\n");
      }
      told = true;
      continue;
    }
    const double held = ::heldBackMs(events, kFramePeriodMs, kLeastFrames);
    // A new reading counts once the next one agrees: the page's pictures
    // then move in time once per change of chromium's way of drawing, not
    // with every trace that caught a passing stall.
    const bool agreed = held == lastReading;
    lastReading = held;
    if (!agreed) continue;
    const double before = heldBackMs_.exchange(held);
    if (held != before) {
      std::fprintf(stderr,
                   "chromium/chrome: chromium draws the page's frames %ld period(s) late; "
                   "their pictures carry the time the page made them\n",
                   std::lround(held / kFramePeriodMs));
    }
  }
}
