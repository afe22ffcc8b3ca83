#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
}

#include "control/outputs.h"
#include "control/stream_engine.h"
#include "platform/clock.h"
#include "stream/engine_state.h"
#include "stream/frame_clock.h"
#include "stream/live_stream_ring.h"
#include "stream/muxer_output.h"
#include "stream/stream_config.h"
#include "stream_test_support.h"
#include "test_support.h"

namespace {

// The frame clock and the encoding threads drive output 1 from the channel
// (black here) after its pre-roll, and the stream's time keeps pace.
TEST(StreamEngine, ClockAndEncodingThreadFeedTheStartedOutput) {
  test_support::TempDir dir;
  setenv("XDG_DATA_HOME", dir.str().c_str(), 1);
  StreamConfig config;
  config.prerollPictures = 10;
  setStreamConfig(config);
  allocateCanvasBuffers();
  ASSERT_TRUE(startEngineThreads());
  startOutput(1);
  restartFrameClock();
  ASSERT_TRUE(isStarted(1));

  // Waits for pictures, not for a time: the deadline only guards a hang.
  const int64_t deadline = clockMs() + 30000;
  while (muxerOutput(1).picturesWritten.load() < 10 + 60 && clockMs() < deadline) sleepMs(20);
  stopEngineThreads();
  int64_t livePictures = muxerOutput(1).picturesWritten.load() - 10;
  int64_t periods = muxerOutput(1).videoFrame->pts - 10;
  int64_t last = 0;
  EXPECT_EQ(latestCanvas(last), nullptr);  // none while the engine stops
  stopOutput(1);
  setEngineStopping(false);
  ASSERT_GE(livePictures, 60);
  // Every live picture stands for at least one period; late ones for more.
  EXPECT_GE(periods, livePictures);

  stream_test::writeFile((dir.path() / "engine.ts").string(),
                         stream_test::ringBytes(liveStreamRing(1)));
  auto streams = stream_test::probeStreams((dir.path() / "engine.ts").string());
  ASSERT_EQ(streams.size(), 2u);
  EXPECT_EQ(streams[0]["codec_name"], "h264");
}

}  // namespace
