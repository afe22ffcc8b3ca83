#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "canvas_pixels.h"
#include "engine_fixture.h"
#include "media/canvas.h"
#include "media/frame_store.h"

namespace {

using canvas_pixels::canvasAt;
using canvas_pixels::kBlack;
using canvas_pixels::Pixel;

// Publishes a top-down RGB player picture of one colour.
void publishPlayerPicture(FrameStore& frames, int64_t pts, int width, int height, uint8_t r,
                          uint8_t g, uint8_t b) {
  const uint32_t size = static_cast<uint32_t>(width * height * 3);
  uint8_t* buffer = frames.acquireWriteSlot(SOURCE_PLAYER, size);
  for (uint32_t i = 0; i < size; i += 3) buffer[i] = r, buffer[i + 1] = g, buffer[i + 2] = b;
  frames.commitVideoFrame(SOURCE_PLAYER, pts, width, height);
}

TEST(FetchChannelFrameTest, PlayerPicturesArriveInCanvasOrderAndSmallerOnesClearFirst) {
  engine_test::EngineFixture f;
  Output& output = f.engine.output(1);
  output.setChannel(CHANNEL_PLAYER);
  const auto fetchChannelFrame = [&](int, uint8_t* canvas, int64_t tMs, int32_t& w, int32_t& h) {
    return f.switcher.drawFrame(output, canvas, tMs, w, h);
  };
  std::vector<uint8_t> canvas(kCanvasBytes, 0x55);
  int32_t lastW = 0, lastH = 0;
  // No source yet: black.
  EXPECT_TRUE(fetchChannelFrame(1, canvas.data(), 0, lastW, lastH));
  EXPECT_EQ(canvasAt(canvas, 5, 5), kBlack);

  publishPlayerPicture(f.media.frameStore(), 1000000, 1280, 720, 255, 0, 0);
  publishPlayerPicture(f.media.frameStore(), 1000000 + 750000, 1280, 534, 0, 0, 255);
  // The playout clock starts here; the first picture is due the playout
  // delay later.
  const int64_t dueMs = 100 + (kPlayoutDelayFrames * kFramePeriodUs + 999) / 1000;
  EXPECT_FALSE(fetchChannelFrame(1, canvas.data(), 100, lastW, lastH));
  ASSERT_TRUE(fetchChannelFrame(1, canvas.data(), dueMs, lastW, lastH));
  // The canvas is blue, green, red: a red source is (0, 0, 255).
  EXPECT_EQ(canvasAt(canvas, 640, 360), (Pixel{0, 0, 255}));
  EXPECT_EQ(lastW, 1280);
  EXPECT_EQ(lastH, 720);
  // Nothing due within a frame period: the canvas stays as it is.
  EXPECT_FALSE(fetchChannelFrame(1, canvas.data(), dueMs + 200, lastW, lastH));
  // 750 ms later the smaller blue picture: the old red rows are cleared.
  ASSERT_TRUE(fetchChannelFrame(1, canvas.data(), dueMs + 750, lastW, lastH));
  EXPECT_EQ(canvasAt(canvas, 640, 360), (Pixel{255, 0, 0}));
  EXPECT_EQ(canvasAt(canvas, 640, 10), kBlack);
  EXPECT_EQ(lastH, 534);

  // Black after a picture clears the buffer again, and stays black on the
  // calls that follow.
  output.setChannel(CHANNEL_BLACK);
  for (int call = 0; call < 2; ++call) {
    EXPECT_TRUE(fetchChannelFrame(1, canvas.data(), dueMs + 850, lastW, lastH));
    EXPECT_EQ(std::count(canvas.begin(), canvas.end(), 0), static_cast<long>(canvas.size()));
  }
}

// An unknown channel is reported (no box) and the output falls back to
// black.
TEST(FetchChannelFrameTest, UnsupportedChannelsAreReportedAndFallBackToBlack) {
  engine_test::EngineFixture f;
  Output& output = f.engine.output(2);
  std::vector<uint8_t> canvas(kCanvasBytes, 0);
  int32_t lastW = 0, lastH = 0;
  for (int channel : {INPUT_CHANNEL_VLC_1, INPUT_CHANNEL_VLC_3, INPUT_CHANNEL_CHROME_1}) {
    output.setChannel(channel);
    EXPECT_FALSE(f.switcher.drawFrame(output, canvas.data(), 0, lastW, lastH));
    EXPECT_EQ(output.channel(), CHANNEL_BLACK);
    const std::vector<Failure> failures = f.failures.taken();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].output, 2);
    EXPECT_NE(failures[0].reason.find("Input not supported"), std::string::npos);
  }
}

}  // namespace
