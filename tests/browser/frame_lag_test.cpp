#include "browser/frame_lag.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Json = nlohmann::json;
constexpr double kPeriodMs = 1000.0 / 60.0;
constexpr int kLeast = 30;

// One frame pipeline span: begin at beganMs, shown at beganMs + tookMs.
void addFrame(Json& events, int pid, int id, double beganMs, double tookMs,
              const char* state = "STATE_PRESENTED_ALL") {
  const Json id2 = {{"local", "0x" + std::to_string(id)}};
  events.push_back({{"name", "PipelineReporter"}, {"ph", "b"}, {"pid", pid}, {"id2", id2},
                    {"ts", beganMs * 1000}, {"cat", kFrameTraceCategory},
                    {"args", {{"frame_reporter", {{"state", state}}}}}});
  events.push_back({{"name", "PipelineReporter"}, {"ph", "e"}, {"pid", pid}, {"id2", id2},
                    {"ts", (beganMs + tookMs) * 1000}, {"cat", kFrameTraceCategory}});
}

// 120 begin-frames of a page whose every frame took tookMs to be shown.
Json pageFrames(double tookMs, int wholeEvery = 1) {
  Json events = Json::array();
  for (int n = 0; n < 120; ++n) {
    const double at = 1e6 + n * kPeriodMs;
    // Ids are handed out again, as chromium does, while earlier ones are open.
    addFrame(events, 7, n % 3, at, tookMs,
             n % wholeEvery == 0 ? "STATE_PRESENTED_ALL" : "STATE_PRESENTED_PARTIAL");
  }
  return events;
}

TEST(FrameLag, WholePeriodsThePagesFramesWaitedAreRead) {
  struct Case {
    const char* what;
    Json events;
    double heldBackMs;
  } cases[] = {
      {"drawn at once", pageFrames(4.5), 0},
      {"drawn at the next begin-frame", pageFrames(20.4), kPeriodMs},
      {"two begin-frames later", pageFrames(37.0), 2 * kPeriodMs},
      {"slow work within its period", pageFrames(15.9), 0},
      {"a stall while the page loads", pageFrames(90.0), 2 * kPeriodMs},
      {"a video page: few main frames", pageFrames(20.4, 8), 0},
      {"no trace", Json::array(), 0},
      {"not a trace", Json::object(), 0},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(heldBackMs(c.events, kPeriodMs, kLeast), c.heldBackMs, 1e-9) << c.what;
  }
}

TEST(FrameLag, OnlyThePagesRendererCountsAndItsFramesAreMatchedInTimeOrder) {
  Json events = pageFrames(20.4);
  // The browser's own window: few frames, drawn at once.
  for (int n = 0; n < 10; ++n) addFrame(events, 1, n, 1e6 + n * 100, 3.0);
  // Out of order in the trace, an unmatched end and an unfinished begin.
  Json shuffled = Json::array();
  for (auto it = events.rbegin(); it != events.rend(); ++it) shuffled.push_back(*it);
  shuffled.push_back({{"name", "PipelineReporter"}, {"ph", "e"}, {"pid", 7},
                      {"id2", {{"local", "0x9"}}}, {"ts", 5.0}});
  shuffled.push_back({{"name", "PipelineReporter"}, {"ph", "b"}, {"pid", 7},
                      {"id2", {{"local", "0x9"}}}, {"ts", 9e12}});
  shuffled.push_back({{"name", "PipelineReporter"}, {"ph", "e"}, {"pid", "7"}});
  EXPECT_NEAR(heldBackMs(shuffled, kPeriodMs, kLeast), kPeriodMs, 1e-9);
}

}  // namespace
