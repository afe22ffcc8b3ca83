#include "control/outputs.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

#include <gtest/gtest.h>

#include "core/log.h"
#include "core/failure_observer.h"
#include "core/output_reasons.h"
#include "dlna/dlna.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "stream/live_stream_ring.h"
#include "stream/live_streams.h"
#include "stream/muxer_output.h"
#include "stream/stream_config.h"
#include "test_support.h"

namespace {

class NoLiveStreams final : public LiveStreams {
 public:
  LiveStreamRing* ring(int) override { return nullptr; }
  void readerJoined(int) override {}
  void readerLeft(int) override {}
  void realRead(int) override {}
};

// The outputs with a DLNA that lists two TVs and is not started: every
// play on a TV fails.
class OutputsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_DATA_HOME", dir.str().c_str(), 1);
    dlna.listRenderers(
        std::vector<RendererListEntry>{{"Living room TV (Bravia)", "uuid-tv-1"}, {"Kitchen", "uuid-2"}});
    attachDlna(&dlna);
    StreamConfig config;
    config.prerollPictures = 4;
    setStreamConfig(config);
  }
  void TearDown() override { attachDlna(nullptr); }
  test_support::TempDir dir;
  NoLiveStreams streams;
  Dlna dlna{streams, logOnlyFailureObserver()};
};

TEST_F(OutputsTest, RendererIdFollowsTheListAndStreamingFollowsStarted) {
  setOutputRenderer(1, 0);
  EXPECT_EQ(outputRendererId(1), "uuid-tv-1");
  EXPECT_FALSE(rendererStreaming("uuid-tv-1"));

  startOutput(1);
  EXPECT_TRUE(isStarted(1));
  EXPECT_TRUE(rendererStreaming("uuid-tv-1"));
  EXPECT_FALSE(rendererStreaming("uuid-2"));
  EXPECT_EQ(muxerOutput(1).picturesWritten.load(), 4);  // the pre-roll

  stopOutput(1);
  EXPECT_FALSE(isStarted(1));
  EXPECT_FALSE(isRendererPlaying(1));
  EXPECT_FALSE(rendererStreaming("uuid-tv-1"));
  EXPECT_FALSE(muxerOutput(1).open.load());
  EXPECT_TRUE(liveRingEnded(liveStreamRing(1)));

  setOutputRenderer(1, 5);  // past the end of the list
  EXPECT_EQ(outputRendererId(1), "");
  setOutputRenderer(1, -1);
  EXPECT_EQ(outputRendererId(1), "");
}

// A play that comes after its output stopped (a stop right after a launch)
// is said in the log, not in a box: the launch came from the network.
TEST_F(OutputsTest, PlayRequestForAStoppedOutputIsLoggedAndPlaysNothing) {
  std::mutex mutex;
  std::string shown;
  platform::setMessageBoxSink([&](const std::string& line) {
    std::lock_guard lock(mutex);
    shown = line;
  });
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  openLog();
  requestRendererPlay(2);
  const int64_t deadline = clockMs() + 10000;
  const auto logged = [&] {
    std::ifstream log("morvext.log");
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    return text.find("Attempting to stream when no live video is started") != std::string::npos;
  };
  while (!logged() && clockMs() < deadline) sleepMs(5);
  EXPECT_TRUE(logged());
  closeLog();
  std::filesystem::current_path(previous);
  platform::setMessageBoxSink(nullptr);
  EXPECT_EQ(shown, "");
  EXPECT_FALSE(isRendererPlaying(2));
}

// A renderer is playing only once it accepted Play: one that was never
// told leaves the output started, not playing, with the reason.
TEST_F(OutputsTest, PlayThatFailsLeavesTheRendererNotPlayingWithTheReason) {
  clearOutputReason(1);
  setOutputRenderer(1, 1);
  startOutput(1);
  requestRendererPlay(1);
  const int64_t deadline = clockMs() + 10000;
  while (outputReason(1).empty() && clockMs() < deadline) sleepMs(5);
  EXPECT_EQ(outputReason(1), "DLNA is not running");
  EXPECT_FALSE(isRendererPlaying(1));
  EXPECT_TRUE(isStarted(1));
  stopOutput(1);
  clearOutputReason(1);
}

}  // namespace
