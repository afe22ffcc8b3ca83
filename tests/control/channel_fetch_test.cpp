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

// Publishes an I420 player picture of one colour.
void publishPlayerPicture(FrameStore& frames, int64_t pts, int width, int height, Pixel colour) {
  const size_t luma = static_cast<size_t>(width) * static_cast<size_t>(height);
  const size_t size = i420Bytes(width, height);
  uint8_t* buffer = frames.acquireWriteSlot(SOURCE_PLAYER, static_cast<uint32_t>(size));
  std::fill(buffer, buffer + luma, colour.y);
  std::fill(buffer + luma, buffer + luma + (size - luma) / 2, colour.u);
  std::fill(buffer + luma + (size - luma) / 2, buffer + size, colour.v);
  frames.commitVideoFrame(SOURCE_PLAYER, pts, width, height);
}

constexpr Pixel kRed{63, 102, 240};
constexpr Pixel kBlue{32, 240, 118};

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

  publishPlayerPicture(f.media.frameStore(), 1000000, 1280, 720, kRed);
  publishPlayerPicture(f.media.frameStore(), 1000000 + 750000, 1280, 534, kBlue);
  // The playout clock starts here; the first picture is due the playout
  // delay later.
  const int64_t dueMs = 100 + (kPlayoutDelayFrames * kFramePeriodUs + 999) / 1000;
  EXPECT_FALSE(fetchChannelFrame(1, canvas.data(), 100, lastW, lastH));
  ASSERT_TRUE(fetchChannelFrame(1, canvas.data(), dueMs, lastW, lastH));
  EXPECT_EQ(canvasAt(canvas, 640, 360), kRed);
  EXPECT_EQ(lastW, 1280);
  EXPECT_EQ(lastH, 720);
  // Nothing due within a frame period: the canvas stays as it is.
  EXPECT_FALSE(fetchChannelFrame(1, canvas.data(), dueMs + 200, lastW, lastH));
  // 750 ms later the smaller blue picture: the old red rows are cleared.
  ASSERT_TRUE(fetchChannelFrame(1, canvas.data(), dueMs + 750, lastW, lastH));
  EXPECT_EQ(canvasAt(canvas, 640, 360), kBlue);
  EXPECT_EQ(canvasAt(canvas, 640, 10), kBlack);
  EXPECT_EQ(lastH, 534);

  // Black after a picture clears the buffer again, and stays black on the
  // calls that follow.
  output.setChannel(CHANNEL_BLACK);
  std::vector<uint8_t> black(kCanvasBytes);
  clearCanvas(black.data());
  for (int call = 0; call < 2; ++call) {
    EXPECT_TRUE(fetchChannelFrame(1, canvas.data(), dueMs + 850, lastW, lastH));
    EXPECT_TRUE(canvas == black);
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
