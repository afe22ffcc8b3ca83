#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "media/audio_sync_ring.h"
#include "media/channels.h"
#include "media/frame_store.h"

namespace {

// Source pixel (c, r) carries its own coordinates: blue = c low byte, green =
// r low byte, red = the high bits of both. Stored in LAYOUT's byte order.
struct Pixel {
  uint8_t b, g, r;
  bool operator==(const Pixel&) const = default;
};

Pixel pixelAt(int c, int r) {
  return {static_cast<uint8_t>(c & 0xff), static_cast<uint8_t>(r & 0xff),
          static_cast<uint8_t>(((c >> 8) & 0xf) | (((r >> 8) & 0xf) << 4))};
}

size_t rowBytes(int width, int layout, bool padded) {
  size_t row = static_cast<size_t>(width) * (layout == kLayoutRGBA ? 4 : 3);
  if (padded && layout != kLayoutRGBA) row = (row + 3) & ~size_t{3};
  return row;
}

std::vector<uint8_t> makeSource(int width, int height, int layout, bool padded) {
  const size_t stride = rowBytes(width, layout, padded);
  std::vector<uint8_t> bytes(stride * static_cast<size_t>(height), 0xAB);
  for (int r = 0; r < height; ++r)
    for (int c = 0; c < width; ++c) {
      Pixel p = pixelAt(c, r);
      uint8_t* at = &bytes[static_cast<size_t>(r) * stride +
                           static_cast<size_t>(c) * (layout == kLayoutRGBA ? 4 : 3)];
      if (layout == kLayoutBGR) {
        at[0] = p.b, at[1] = p.g, at[2] = p.r;
      } else {
        at[0] = p.r, at[1] = p.g, at[2] = p.b;
        if (layout == kLayoutRGBA) at[3] = 0x7F;
      }
    }
  return bytes;
}

Pixel canvasAt(const std::vector<uint8_t>& canvas, int x, int row) {
  const uint8_t* at = &canvas[static_cast<size_t>(row) * kCanvasRowBytes + static_cast<size_t>(x) * 3];
  return {at[0], at[1], at[2]};
}

const Pixel kBlack{0, 0, 0};

struct Probe {
  int x, row;        // canvas position (row 0 at the bottom)
  int srcC, srcR;    // expected source pixel; -1: border (black)
};

struct DrawCase {
  const char* name;
  int width, height, layout;
  bool flip, unpadded;
  std::vector<Probe> probes;
};

TEST(DrawPictureTest, PlacesCropsFlipsAndReordersPictures) {
  const std::vector<DrawCase> cases = {
      {"1280 x 720 bottom-up BGR fills the canvas", 1280, 720, kLayoutBGR, false, false,
       {{0, 0, 0, 0}, {1279, 719, 1279, 719}, {640, 300, 640, 300}}},
      {"1024 x 600 is centred with 128-pixel sides and 60-row bands", 1024, 600, kLayoutBGR,
       false, false,
       {{127, 300, -1, -1}, {128, 300, 0, 240}, {1151, 300, 1023, 240}, {1152, 300, -1, -1},
        {500, 59, -1, -1}, {500, 60, 372, 0}, {500, 659, 372, 599}, {500, 660, -1, -1}}},
      {"1920-wide RGBA keeps its middle 1280 columns on every row", 1920, 720, kLayoutRGBA,
       false, false, {{0, 0, 320, 0}, {1279, 0, 1599, 0}, {0, 719, 320, 719}}},
      {"a top-down RGB player picture is turned upside down and reordered", 1280, 534,
       kLayoutRGB, true, true,
       {{10, 719 - 93, 10, 0}, {10, 93, 10, 533}, {10, 92, -1, -1}, {10, 719 - 92, -1, -1}}},
      {"padded rows of an odd width are stepped over", 1001, 3, kLayoutBGR, false, false,
       {{139, 361, 0, 2}, {139 + 1000, 359, 1000, 0}, {139, 358, -1, -1}}},
  };
  for (const DrawCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> canvas(kCanvasBytes, 0);
    std::vector<uint8_t> source = makeSource(c.width, c.height, c.layout, !c.unpadded);
    drawPicture(canvas.data(), 0, 0, source.data(), c.width, c.height, c.layout, kCanvasHeight,
                c.flip, c.unpadded);
    for (const Probe& p : c.probes) {
      Pixel want = p.srcC < 0 ? kBlack : pixelAt(p.srcC, p.srcR);
      EXPECT_EQ(canvasAt(canvas, p.x, p.row), want) << "at " << p.x << "," << p.row;
    }
  }
}

TEST(DrawPictureTest, UnknownLayoutsAndNegativePositionsDrawNothing) {
  std::vector<uint8_t> canvas(kCanvasBytes, 0);
  std::vector<uint8_t> source = makeSource(64, 64, kLayoutBGR, true);
  drawPicture(canvas.data(), 0, 0, source.data(), 64, 64, 7, kCanvasHeight, false, false);
  drawPicture(canvas.data(), -1, 0, source.data(), 64, 64, kLayoutBGR, kCanvasHeight, false, false);
  EXPECT_EQ(std::count(canvas.begin(), canvas.end(), 0), static_cast<long>(canvas.size()));
}

// Publishes a top-down RGB player picture of one colour.
void publishPlayerPicture(int64_t pts, int width, int height, uint8_t r, uint8_t g, uint8_t b) {
  const uint32_t size = static_cast<uint32_t>(width * height * 3);
  uint8_t* buffer = acquireWriteSlot(SOURCE_PLAYER, size);
  for (uint32_t i = 0; i < size; i += 3) buffer[i] = r, buffer[i + 1] = g, buffer[i + 2] = b;
  commitVideoFrame(SOURCE_PLAYER, pts, width, height);
}

TEST(FetchChannelFrameTest, PlayerPicturesArriveInCanvasOrderAndSmallerOnesClearFirst) {
  initFrameStore();
  resetChannels();
  setChannel(1, CHANNEL_PLAYER);
  std::vector<uint8_t> canvas(kCanvasBytes, 0x55);
  int32_t lastW = 0, lastH = 0;
  // No source yet: black.
  EXPECT_TRUE(fetchChannelFrame(1, canvas.data(), 0, lastW, lastH));
  EXPECT_EQ(canvasAt(canvas, 5, 5), kBlack);

  publishPlayerPicture(1000000, 1280, 720, 255, 0, 0);
  publishPlayerPicture(1000000 + 750000, 1280, 534, 0, 0, 255);
  // The playout clock starts here; the first picture is due 750 ms later.
  EXPECT_FALSE(fetchChannelFrame(1, canvas.data(), 100, lastW, lastH));
  ASSERT_TRUE(fetchChannelFrame(1, canvas.data(), 850, lastW, lastH));
  // The canvas is blue, green, red: a red source is (0, 0, 255).
  EXPECT_EQ(canvasAt(canvas, 640, 360), (Pixel{0, 0, 255}));
  EXPECT_EQ(lastW, 1280);
  EXPECT_EQ(lastH, 720);
  // Nothing due within a frame period: the canvas stays as it is.
  EXPECT_FALSE(fetchChannelFrame(1, canvas.data(), 1050, lastW, lastH));
  // 750 ms later the smaller blue picture: the old red rows are cleared.
  ASSERT_TRUE(fetchChannelFrame(1, canvas.data(), 1600, lastW, lastH));
  EXPECT_EQ(canvasAt(canvas, 640, 360), (Pixel{255, 0, 0}));
  EXPECT_EQ(canvasAt(canvas, 640, 10), kBlack);
  EXPECT_EQ(lastH, 534);

  // Black after a picture clears the buffer again, and stays black on the
  // calls that follow.
  setChannel(1, CHANNEL_BLACK);
  for (int call = 0; call < 2; ++call) {
    EXPECT_TRUE(fetchChannelFrame(1, canvas.data(), 1700, lastW, lastH));
    EXPECT_EQ(std::count(canvas.begin(), canvas.end(), 0), static_cast<long>(canvas.size()));
  }
}

TEST(FetchChannelFrameTest, UnsupportedChannelsFallBackToBlack) {
  resetChannels();
  std::vector<uint8_t> canvas(kCanvasBytes, 0);
  int32_t lastW = 0, lastH = 0;
  for (int channel : {INPUT_CHANNEL_VLC_1, INPUT_CHANNEL_VLC_3, INPUT_CHANNEL_CHROME_1}) {
    setChannel(1, channel);
    EXPECT_FALSE(fetchChannelFrame(1, canvas.data(), 0, lastW, lastH));
    EXPECT_EQ(channelOf(1), CHANNEL_BLACK);
  }
}

}  // namespace

namespace {

TEST(TestCardTest, TheGeneratedCardLoadsAsBrightnessAndAMissingOneStaysBlack) {
  ASSERT_FALSE(loadTestCard("/nonexistent/ssaverbg.png"));
  EXPECT_EQ(testCardLuma()[640 * 1280 / 2], 0);
  ASSERT_TRUE(loadTestCard(std::string(MORVEXT_PROGRAM_DIR) + "/" + kTestCardPath));
  const uint8_t* luma = testCardLuma();
  // The grey steps run from black to white left to right (rows 440..539).
  EXPECT_LT(luma[490 * 1280 + 200], 16);
  EXPECT_GT(luma[490 * 1280 + 1080], 240);
  // The background is dark grey.
  EXPECT_NEAR(luma[20 * 1280 + 40], 0x40, 8);
}

}  // namespace
