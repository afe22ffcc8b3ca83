#include "browser/frame_lag_probe.h"

#include <chrono>
#include <cmath>
#include <cstdio>

#include "browser/frame_lag.h"

namespace {

using Json = nlohmann::json;

constexpr auto kTraceLength = std::chrono::milliseconds(1500);
constexpr auto kPause = std::chrono::milliseconds(1000);
// The first trace after a page's start can take chromium some seconds to
// complete; a trace given up on early stays started and refuses the next.
constexpr auto kCompletionWait = std::chrono::milliseconds(10000);
constexpr int kAnswerWaitMs = 3000;
// Chromium answers a start once every process traces, which takes long on a
// loaded machine.
constexpr int kStartWaitMs = 5000;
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
  page_.devTools().wakeWaiters();
  thread_.join();
  page_.setTracingListener(nullptr);
}

void FrameLagProbe::onTracing(const std::string& method, const Json& params) {
  std::lock_guard lock(mutex_);
  if (method == "Tracing.dataCollected") {
    const auto value = params.find("value");
    if (value == params.end() || !value->is_array()) return;
    // Only the frame spans are read; the stages traced with them are not.
    for (const Json& event : *value) {
      if (isFrameSpanMark(event)) collected_.push_back(event);
    }
  } else if (method == "Tracing.tracingComplete") {
    traceComplete_ = true;
    changed_.notify_all();
  }
}

bool FrameLagProbe::endTrace() {
  if (!page_.devTools().call("Tracing.end", Json::object(), "", kAnswerWaitMs, &stopping_)) {
    return false;
  }
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, kCompletionWait, [this] { return traceComplete_ || stopping_; });
  return traceComplete_;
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
                             {{"traceConfig", config}, {"transferMode", "ReportEvents"}}, "",
                             kStartWaitMs, &stopping_)) {
    // A start answered too late for us still started, and a trace of
    // before may still run: either would refuse every later start.
    endTrace();
    return false;
  }
  {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, kTraceLength, [this] { return stopping_.load(); });
  }
  // Ended even when stopping (then without waiting for the answer), so that
  // chromium does not trace on while it is asked to close.
  const bool complete = endTrace();
  std::lock_guard lock(mutex_);
  if (!complete || stopping_) return false;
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
      changed_.wait_for(lock, kPause, [this] { return stopping_.load(); });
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
