#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <filesystem>

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "core/server_context.h"
#include "core/settings.h"
#include "stream/byte_rate_floor.h"
#include "stream/live_stream_ring.h"
#include "stream/muxer_output.h"
#include "stream/video_encoder.h"
#include "stream_test_support.h"
#include "test_support.h"

namespace {

using stream_test::Bgr;

// The members are in the order blue, green, red.
constexpr Bgr kRed{0, 0, 255};
constexpr Bgr kBlue{255, 0, 0};
constexpr Bgr kGreen{0, 255, 0};

class EncodingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_DATA_HOME", (dir.path() / "data").c_str(), 1);
  }
  std::string path(const char* name) const { return (dir.path() / name).string(); }

  test_support::TempDir dir;
  std::unique_ptr<LiveStreamRing> ring = std::make_unique<LiveStreamRing>();
  MuxerOutput live{1, ring.get()};
  MuxerOutput recording{kRecordingOutput, nullptr};
  HeldPicture held;
};

bool near(int value, int expected, int tolerance = 3) { return std::abs(value - expected) <= tolerance; }
// After H.264 and back to RGB.
bool nearDecoded(const uint8_t* rgb, Bgr colour) {
  // The tolerance is wider than for a plain conversion because H.264 is lossy. The decoded bytes
  // are in the order red, green, blue, the reverse of Bgr.
  return near(rgb[0], colour.r, 10) && near(rgb[1], colour.g, 10) && near(rgb[2], colour.b, 10);
}

TEST_F(EncodingTest, EncoderTakesTheCanvasAsItIsAndSignalsItsColours) {
  auto canvas = stream_test::twoColourCanvas(kRed, kBlue);
  held.take(canvas.data());
  ASSERT_TRUE(openOutput(live));
  writeLiveFrame(live, held, 1);
  // The same planes, byte for byte, in the frame the encoder was handed: no
  // conversion between canvas and encoder.
  const AVFrame* frame = held.frame();
  for (int row : {0, 359, 360, 719})
    EXPECT_EQ(std::memcmp(frame->data[0] + row * frame->linesize[0], canvas.data() + row * 1280, 1280), 0)
        << "luma row " << row;
  const uint8_t* canvasV = canvas.data() + kCanvasLumaBytes + kCanvasChromaBytes;
  for (int row : {0, 179, 180, 359})
    EXPECT_EQ(std::memcmp(frame->data[2] + row * frame->linesize[2], canvasV + row * 640, 640), 0)
        << "chroma row " << row;
  for (int i = 0; i < 9; ++i) writeLiveFrame(live, held, 1);
  ASSERT_TRUE(closeOutput(live));
  stream_test::writeFile(path("live.ts"), stream_test::ringBytes(*ring));
  // A decoder is told the canvas's matrix and range.
  const std::string colours = stream_test::runCommand(
      "ffprobe -v error -select_streams v:0 -show_entries "
      "stream=color_space,color_range,color_primaries,color_transfer -of csv=p=0 '" +
      path("live.ts") + "'");
  EXPECT_NE(colours.find("tv,bt709,bt709,bt709"), std::string::npos) << colours;
}

// A picture repeated for more periods is encoded from the held picture as
// it stands: the test card and a fresh open in between leave it whole. A
// held picture that never took a canvas is black.
TEST_F(EncodingTest, ARepeatedPictureReachesTheEncoderWholeAfterWhateverCameBetween) {
  HeldPicture untouched;
  EXPECT_EQ(untouched.frame()->data[0][0], 16);
  EXPECT_EQ(untouched.frame()->data[1][0], 128);
  auto canvas = stream_test::twoColourCanvas(kRed, kBlue);
  held.take(canvas.data());
  auto holdsCanvas = [&] {
    const AVFrame* frame = held.frame();
    for (int row = 0; row < 720; row += 119) {
      if (std::memcmp(frame->data[0] + row * frame->linesize[0], canvas.data() + row * 1280,
                      1280) != 0)
        return false;
    }
    const uint8_t* canvasU = canvas.data() + kCanvasLumaBytes;
    return std::memcmp(frame->data[1] + 200 * frame->linesize[1], canvasU + 200 * 640, 640) == 0;
  };
  ASSERT_TRUE(openOutput(live));
  writeLiveFrame(live, held, 1);
  writeLiveFrame(live, held, 2);
  EXPECT_TRUE(holdsCanvas());
  writeTestCardFrame(live, 0);
  writeLiveFrame(live, held, 1);
  EXPECT_TRUE(holdsCanvas()) << "after the test card";
  ASSERT_TRUE(closeOutput(live));
  ASSERT_TRUE(openOutput(live));
  writeLiveFrame(live, held, 1);
  EXPECT_TRUE(holdsCanvas()) << "after a new open";
  ASSERT_TRUE(closeOutput(live));
}

TEST_F(EncodingTest, EncodedPicturesDecodeUprightInTheirColours) {
  ASSERT_TRUE(openOutput(live));
  const std::pair<Bgr, Bgr> canvases[] = {{kRed, kBlue}, {kGreen, kRed}, {kBlue, kGreen}};
  for (const auto& [top, bottom] : canvases) {
    auto canvas = stream_test::twoColourCanvas(top, bottom);
    held.take(canvas.data());
    for (int i = 0; i < 10; ++i) writeLiveFrame(live, held, 1);
  }
  ASSERT_TRUE(closeOutput(live));
  stream_test::writeFile(path("live.ts"), stream_test::ringBytes(*ring));

  auto pictures = stream_test::decodePictures(path("live.ts"), path("live.rgb"));
  ASSERT_EQ(pictures.size(), 30u);
  for (int i = 0; i < 3; ++i) {
    // The last picture of each run, sampled in the middle of each half.
    const auto& picture = pictures[static_cast<std::size_t>(i * 10 + 9)];
    auto [top, bottom] = canvases[i];
    const uint8_t* upper = &picture[(180 * 1280 + 640) * 3];
    const uint8_t* lower = &picture[(540 * 1280 + 640) * 3];
    EXPECT_TRUE(nearDecoded(upper, top))
        << "run " << i << " top " << int(upper[0]) << "," << int(upper[1]) << "," << int(upper[2]);
    EXPECT_TRUE(nearDecoded(lower, bottom))
        << "run " << i << " bottom " << int(lower[0]) << "," << int(lower[1]) << "," << int(lower[2]);
  }
}

TEST_F(EncodingTest, StillPicturesKeepTheLiveStreamAtItsFloorByteRateAndStillDecode) {
  // The floor of the settings (2 Mbit/s unless set), and no floor.
  const Settings saved = currentSettings();
  for (const int floorKbit : {saved.liveFloorKbit, 0}) {
    SCOPED_TRACE(floorKbit);
    Settings settings = saved;
    settings.liveFloorKbit = floorKbit;
    setSettings(settings);
    liveRingReset(*ring);
    ASSERT_TRUE(openOutput(live));
    auto canvas = stream_test::twoColourCanvas(kGreen, kGreen);
    held.take(canvas.data());
    // Two seconds of one still picture; some pictures stand for several periods.
    for (int i = 0; i < 60; ++i) writeLiveFrame(live, held, i % 2 == 0 ? 1 : 3);
    ASSERT_TRUE(closeOutput(live));
    const std::vector<uint8_t> bytes = stream_test::ringBytes(*ring);
    const int64_t floorBytes = int64_t{1000} * floorKbit / 8 * 2;
    EXPECT_GE(static_cast<int64_t>(bytes.size()), floorBytes);
    if (floorKbit > 0) {
      EXPECT_LE(static_cast<int64_t>(bytes.size()), floorBytes * 13 / 10);
    }
    ASSERT_EQ(bytes.size() % kTsPacketBytes, 0u);
    int nullPackets = 0;
    for (std::size_t at = 0; at < bytes.size(); at += kTsPacketBytes) {
      ASSERT_EQ(bytes[at], 0x47) << "packet " << at / kTsPacketBytes;
      if (bytes[at + 1] == 0x1F && bytes[at + 2] == 0xFF) ++nullPackets;
    }
    if (floorKbit > 0) {
      EXPECT_GT(nullPackets, static_cast<int>(bytes.size() / kTsPacketBytes / 2));
    } else {
      EXPECT_EQ(nullPackets, 0);
    }
    stream_test::writeFile(path("still.ts"), bytes);
    // Every picture decodes (the decoder repeats those that stand for several periods).
    EXPECT_GE(stream_test::decodePictures(path("still.ts"), path("still.rgb")).size(), 60u);
  }
  setSettings(saved);
}

// Each video frame's presentation time in seconds and whether it is a key frame.
std::vector<std::pair<double, bool>> videoFrames(const std::string& path) {
  const std::string text = stream_test::runCommand(
      "ffprobe -v error -select_streams v -show_entries frame=pts_time,key_frame -of csv=p=0 '" +
      path + "' 2>&1");
  std::vector<std::pair<double, bool>> frames;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    const std::size_t comma = line.find(',');
    if (comma == std::string::npos) continue;
    frames.emplace_back(std::stod(line.substr(comma + 1)), line.substr(0, comma) == "1");
  }
  return frames;
}

int pidOf(const uint8_t* packet) { return (packet[1] & 0x1F) << 8 | packet[2]; }

// A live stream has a key frame at least every second of stream time, also
// when its pictures stand for many frame periods, and one at once for a
// reader that joins: that reader's bytes begin with the PAT and PMT and
// decode from their first picture. The recording gets none of that.
TEST_F(EncodingTest, LiveKeyFramesComeEverySecondAndForAJoiningReaderWhoseBytesDecodeAtOnce) {
  ASSERT_TRUE(openOutput(live));
  ASSERT_TRUE(openOutput(recording));
  const int counts[] = {1, 3, 7, 2, 13};
  auto canvas = stream_test::twoColourCanvas(kRed, kBlue);
  held.take(canvas.data());
  std::unique_ptr<LiveRingReader> reader;
  int64_t joinedBefore = -1;  // the pts of the first picture after the join
  std::vector<uint8_t> readerBytes;
  std::vector<uint8_t> chunk(1 << 16);
  int writes = 0;
  for (int i = 0; live.videoFrame->pts < 330; ++i, ++writes) {
    if (!reader && live.videoFrame->pts >= 130) {
      reader = std::make_unique<LiveRingReader>(*ring, LiveRingStart::NewKeyFrame);
      joinedBefore = live.videoFrame->pts;
    }
    const int count = counts[i % 5];
    writeLiveFrame(live, held, count);
    writeLiveFrame(recording, held, count);
    for (int32_t got; reader && (got = reader->read(chunk.data(), 1 << 16)) > 0;) {
      readerBytes.insert(readerBytes.end(), chunk.begin(), chunk.begin() + got);
    }
  }
  ASSERT_TRUE(closeOutput(live));
  ASSERT_TRUE(closeOutput(recording));
  for (int32_t got; (got = reader->read(chunk.data(), 1 << 16)) > 0;) {
    readerBytes.insert(readerBytes.end(), chunk.begin(), chunk.begin() + got);
  }

  stream_test::writeFile(path("keys.ts"), stream_test::ringBytes(*ring));
  const auto frames = videoFrames(path("keys.ts"));
  ASSERT_GT(frames.size(), 50u);
  const double start = frames.front().first;
  double lastKey = start;
  bool joinedKeyFrame = false;
  for (const auto& [time, key] : frames) {
    EXPECT_LE(time - lastKey, 1.0 + 1e-6) << "a second without a key frame before " << time - start;
    if (key) lastKey = time;
    if (std::abs(time - start - joinedBefore / 60.0) < 1e-3) joinedKeyFrame = key;
  }
  EXPECT_TRUE(joinedKeyFrame) << "the picture after the join is no key frame";

  // The joining reader's bytes: PAT, PMT, then the key frame; all decodable.
  ASSERT_GE(readerBytes.size(), 3u * 188);
  EXPECT_EQ(pidOf(&readerBytes[0]), 0);
  EXPECT_EQ(pidOf(&readerBytes[188]), 0x1000);
  stream_test::writeFile(path("joined.ts"), readerBytes);
  EXPECT_EQ(stream_test::runCommand("ffmpeg -v error -i '" + path("joined.ts") +
                                    "' -f null - 2>&1"),
            "");
  const auto joined = videoFrames(path("joined.ts"));
  ASSERT_FALSE(joined.empty());
  EXPECT_TRUE(joined.front().second);
  EXPECT_NEAR(joined.front().first - start, joinedBefore / 60.0, 1e-3);

  // The live stream has a picture every period (a picture that stands for
  // several is repeated); the recording one for each picture written.
  for (std::size_t i = 1; i < frames.size(); ++i) {
    EXPECT_NEAR(frames[i].first - frames[i - 1].first, 1.0 / 60, 1e-3) << "picture " << i;
  }
  auto recorded = videoFrames((dir.path() / "data" / "Morvext" / "tmp.ts").string());
  ASSERT_EQ(static_cast<int>(recorded.size()), writes);
  EXPECT_EQ(std::count_if(recorded.begin(), recorded.end(), [](auto& f) { return f.second; }), 1);
}

TEST(ByteRateFloor, OwesWhatThePeriodsNeedBeyondTheBytesAlreadySent) {
  // 2 Mbit/s: 4,166 bytes per 1/60 s period, 23 packets.
  EXPECT_EQ(nullPacketsOwed(0, 1, 2000000), 23);
  // Rounding up happens once for the whole sum: four periods need 16,666 bytes, which is 89
  // packets of 188, not 4 * 23 = 92.
  EXPECT_EQ(nullPacketsOwed(0, 4, 2000000), 89);
  EXPECT_EQ(nullPacketsOwed(4166, 1, 2000000), 0);
  // 166 bytes are still owed, and a part of a packet costs a whole one.
  EXPECT_EQ(nullPacketsOwed(4000, 1, 2000000), 1);
  EXPECT_EQ(nullPacketsOwed(100000, 1, 2000000), 0) << "a busy picture needs nothing";
  EXPECT_EQ(nullPacketsOwed(0, 0, 2000000), 0);
  uint8_t packet[188];
  fillNullPackets(packet, 1);
  EXPECT_EQ(packet[0], 0x47);
  // The upper three bits of the second byte are flags, so they are masked off before the 13-bit
  // identifier is put together.
  EXPECT_EQ((packet[1] & 0x1F) << 8 | packet[2], 0x1FFF);
  // The last byte shows that the filling reaches the end of the packet.
  EXPECT_EQ(packet[187], 0xFF);
}

TEST_F(EncodingTest, TransportStreamHasH264AndAc3AsConfigured) {
  ASSERT_TRUE(openOutput(live));
  for (int i = 0; i < 120; ++i) writeTestCardFrame(live, i);
  ASSERT_TRUE(closeOutput(live));
  EXPECT_TRUE(liveRingEnded(*ring));
  stream_test::writeFile(path("preroll.ts"), stream_test::ringBytes(*ring));

  auto streams = stream_test::probeStreams(path("preroll.ts"));
  ASSERT_EQ(streams.size(), 2u);
  auto& video = streams[0];
  auto& audio = streams[1];
  EXPECT_EQ(video["codec_name"], "h264");
  EXPECT_EQ(video["profile"], "Constrained Baseline");
  EXPECT_EQ(video["width"], "1280");
  EXPECT_EQ(video["height"], "720");
  EXPECT_EQ(video["r_frame_rate"], "60/1");
  EXPECT_EQ(audio["codec_name"], "ac3");
  EXPECT_EQ(audio["channels"], "2");
  EXPECT_EQ(audio["sample_rate"], "44100");
  EXPECT_EQ(audio["bit_rate"], "128000");
  EXPECT_NEAR(std::stod(video["format.duration"]), 2.0, 0.1);

  // The first pre-roll picture has no text; the next ones show "Frame N"
  // moving right by one pixel per picture.
  auto pictures = stream_test::decodePictures(path("preroll.ts"), path("preroll.rgb"));
  ASSERT_EQ(pictures.size(), 120u);
  auto firstBrightColumn = [](const std::vector<uint8_t>& picture) {
    for (int x = 0; x < 1280; ++x) {
      for (int y = 64; y < 96; ++y) {
        if (picture[static_cast<std::size_t>((y * 1280 + x) * 3)] > 128) return x;
      }
    }
    return -1;
  };
  EXPECT_EQ(firstBrightColumn(pictures[0]), -1);
  int first = firstBrightColumn(pictures[1]);
  ASSERT_GE(first, 0);
  EXPECT_EQ(firstBrightColumn(pictures[2]), first + 1);
  EXPECT_EQ(firstBrightColumn(pictures[11]), first + 10);
}

TEST_F(EncodingTest, AudioEncoderThatCannotOpenEndsTheProcessWithItsCode) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  serverContext().audioSampleRate = 12345;  // AC-3 knows no such rate
  // A process status keeps the low byte of the code: 1002 is seen as 234.
  // The dying copy of this test removes its own folder first: it ends
  // before its destructors run.
  EXPECT_EXIT(
      {
        std::filesystem::remove_all(dir.path());
        openOutput(live);
      },
      ::testing::ExitedWithCode(1002 & 0xFF), "Could not open audio codec: ");
  serverContext().audioSampleRate = 44100;
}

TEST_F(EncodingTest, PictureOfSeveralPeriodsIsFollowedByAudioCatchingUp) {
  ASSERT_TRUE(openOutput(live));
  MuxerOutput& muxer = live;
  writeTestCardFrame(live, 0);
  EXPECT_EQ(muxer.videoFrame->pts, 1);
  auto canvas = stream_test::twoColourCanvas(kRed, kRed);
  held.take(canvas.data());
  writeLiveFrame(live, held, 3);
  EXPECT_EQ(muxer.videoFrame->pts, 4);  // 3/60 s further
  EXPECT_EQ(muxer.picturesWritten.load(), 4);  // encoded for each of its periods
  writeLiveFrame(live, held, 1);
  // Before that picture the audio clock was brought up to 4/60 s, and no further.
  double audioSeconds = static_cast<double>(muxer.nextAudioPts) / 44100.0;
  EXPECT_GE(audioSeconds, 4.0 / 60.0);
  EXPECT_LT(audioSeconds - muxer.frameSize / 44100.0, 4.0 / 60.0);
  EXPECT_EQ(muxer.frameSize, 1536);
  ASSERT_TRUE(closeOutput(live));
  EXPECT_FALSE(closeOutput(live));  // closing a closed output does nothing
}

TEST_F(EncodingTest, OutputWithAFileNeverReachesItsRing) {
  ASSERT_TRUE(openOutput(recording));
  EXPECT_FALSE(openOutput(recording));  // already open
  auto canvas = stream_test::twoColourCanvas(kGreen, kBlue);
  held.take(canvas.data());
  for (int i = 0; i < 20; ++i) writeLiveFrame(recording, held, 1);
  ASSERT_TRUE(closeOutput(recording));
  // Nothing of it reached the live ring beside it.
  EXPECT_TRUE(stream_test::ringBytes(*ring).empty());
  auto temporary = dir.path() / "data" / "Morvext" / "tmp.ts";
  ASSERT_TRUE(std::filesystem::exists(temporary));
  auto streams = stream_test::probeStreams(temporary.string());
  ASSERT_EQ(streams.size(), 2u);
  EXPECT_EQ(streams[0]["codec_name"], "h264");
}

}  // namespace
