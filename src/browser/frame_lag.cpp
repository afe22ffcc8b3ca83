#include "browser/frame_lag.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace {

using Json = nlohmann::json;

// Chromium holds a frame back one period, or two when busy; a trace that
// reads more caught a stall (a page loading), not a way of drawing.
constexpr double kMostHeldBackPeriods = 2;

struct Span {
  int64_t pid;
  double beganUs;
  double endedUs;
};

struct Mark {
  double tsUs;
  bool begins;
  int64_t pid;
  std::string id;
  bool shownWhole;  // read from the begin mark
};

bool readMark(const Json& event, Mark& mark) {
  if (!isFrameSpanMark(event)) return false;
  const std::string phase = event.value("ph", "");
  if (phase != "b" && phase != "e") return false;
  const auto ts = event.find("ts");
  const auto pid = event.find("pid");
  const auto id = event.find("id2");
  if (ts == event.end() || !ts->is_number() || pid == event.end() || !pid->is_number_integer() ||
      id == event.end() || !id->is_object() || !id->contains("local")) {
    return false;
  }
  mark.tsUs = ts->get<double>();
  mark.begins = phase == "b";
  mark.pid = pid->get<int64_t>();
  mark.id = id->at("local").dump();
  mark.shownWhole = false;
  if (mark.begins) {
    const Json& args = event.value("args", Json::object());
    const Json& reporter = args.is_object() ? args.value("frame_reporter", Json::object())
                                            : Json::object();
    mark.shownWhole = reporter.is_object() &&
                      reporter.value("state", "") == "STATE_PRESENTED_ALL";
  }
  return true;
}

// Begin and end marks share an id, and chromium hands ids out again, so an
// end closes the oldest open span of its id in time order.
std::vector<Span> wholeFrameSpans(const Json& traceEvents) {
  std::vector<Mark> marks;
  if (traceEvents.is_array()) {
    for (const Json& event : traceEvents) {
      Mark mark;
      if (readMark(event, mark)) marks.push_back(std::move(mark));
    }
  }
  std::stable_sort(marks.begin(), marks.end(), [](const Mark& a, const Mark& b) {
    return std::tie(a.tsUs, b.begins) < std::tie(b.tsUs, a.begins);  // begins first
  });
  std::map<std::pair<int64_t, std::string>, std::deque<Mark>> open;
  std::vector<Span> spans;
  for (Mark& mark : marks) {
    auto& waiting = open[{mark.pid, mark.id}];
    if (mark.begins) {
      waiting.push_back(std::move(mark));
    } else if (!waiting.empty()) {
      const Mark began = std::move(waiting.front());
      waiting.pop_front();
      if (began.shownWhole) spans.push_back({mark.pid, began.tsUs, mark.tsUs});
    }
  }
  return spans;
}

}  // namespace

bool isFrameSpanMark(const Json& event) {
  return event.is_object() && event.value("name", "") == "PipelineReporter";
}

double heldBackMs(const Json& traceEvents, double framePeriodMs, int leastFrames) {
  if (framePeriodMs <= 0) return 0;
  const std::vector<Span> spans = wholeFrameSpans(traceEvents);
  // The page's renderer is the process with the most frames; the browser's
  // own window frames are few and are not the page's.
  std::map<int64_t, int> framesOf;
  for (const Span& span : spans) ++framesOf[span.pid];
  const auto page = std::max_element(framesOf.begin(), framesOf.end(),
                                     [](const auto& a, const auto& b) { return a.second < b.second; });
  if (page == framesOf.end() || page->second < leastFrames) return 0;
  std::vector<double> waited;
  for (const Span& span : spans) {
    if (span.pid != page->first) continue;
    waited.push_back(std::floor((span.endedUs - span.beganUs) / 1000.0 / framePeriodMs));
  }
  std::nth_element(waited.begin(), waited.begin() + waited.size() / 2, waited.end());
  return std::clamp(waited[waited.size() / 2], 0.0, kMostHeldBackPeriods) * framePeriodMs;
}
