// A play request for output 1 with a local file, through the real player,
// channels, frame clock, encoders and muxer into output 1's live ring, and
// what came out of the ring read back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "media/canvas.h"
#include "media/frame_store.h"
#include "pipeline_run.h"
#include "source_clips.h"
#include "stream/stream_config.h"
#include "stream/stream_test_support.h"
#include "stream_analysis.h"
#include "test_support.h"

namespace {

constexpr int kSampleRate = 48000;
// The audio ring corrects drift beyond this (24,000 bytes at 44.1 kHz).
constexpr double kDriftTolerance = 0.136;
// After a resume: libVLC's own offsets stay inside, half a second does not.
constexpr double kResumeTolerance = 0.25;
// A source whose sound needs no decoder priming starts in sync to within the
// 60 Hz picture period's rounding of where the flash shows.
constexpr double kStartSyncTolerance = 0.020;
// The container's clock.
constexpr int64_t kTicksPerSecond = 90000;

class PipelineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_DATA_HOME", (dir.path() / "data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (dir.path() / "run").c_str(), 1);
    std::filesystem::create_directories(dir.path() / "run");
    ASSERT_TRUE(preparePipeline(MORVEXT_PROGRAM_DIR, kSampleRate));
  }
  void TearDown() override { finishPipeline(); }

  // Plays MEDIA through output 1 and writes what the ring streamed to a
  // file; the run stays in `run`.
  std::string stream(const std::string& media, int64_t pauseAtMs = 0, int64_t pauseForMs = 0) {
    PipelineRunOptions options;
    options.mediaPath = media;
    options.pauseAtMs = pauseAtMs;
    options.pauseForMs = pauseForMs;
    options.sampleRate = kSampleRate;
    run = runPipeline(options);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.mediaEnds, 2) << "the intro's end and the file's end";
    EXPECT_TRUE(run.endMarkSeen);
    for (size_t i = 0; i < run.endCounts.size(); ++i) {
      const MediaCounts& counts = run.endCounts[i];
      const char* which = i == 0 ? "intro" : "file";
      std::printf("%s: %lld pictures delivered, %lld shown, %lld lost unseen, at most %d waiting"
                  " (%.2f s at 60 a second)\n",
                  which, static_cast<long long>(counts.delivered),
                  static_cast<long long>(counts.shown), static_cast<long long>(counts.dropped),
                  counts.mostWaiting, counts.mostWaiting / 60.0);
      // Everything the player decoded reached the screen before the switch.
      EXPECT_EQ(counts.dropped, 0) << which;
      EXPECT_EQ(counts.shown, counts.delivered) << which;
    }
    const std::string path = (dir.path() / "output1.ts").string();
    stream_test::writeFile(path, run.bytes);
    return path;
  }

  test_support::TempDir dir;
  PipelineRun run;
};

bool isGreen(const DecodedPicture& picture) {
  return picture.meanU < 110.0 && picture.meanV < 110.0 && picture.meanY > 60.0;
}

void printRuns(const std::vector<DecodedPicture>& pictures) {
  for (const PictureRun& run : pictureRuns(pictures))
    std::printf("  %-5s x %4zu from %.3f s\n", kindName(run.kind), run.count,
                pictures[run.first].time);
}

TEST_F(PipelineTest, APlayRequestStreamsTheCardTheIntroThenTheFileAsOneCleanStream) {
  // The pre-roll shows the generated card (the working folder is the
  // program folder now).
  ASSERT_TRUE(loadTestCard(kTestCardPath));
  const std::string clip = makeMovingToneClip(dir.str(), 4.0);
  ASSERT_FALSE(clip.empty());
  const std::string out = stream(clip);

  auto streams = stream_test::probeStreams(out);
  ASSERT_EQ(streams.size(), 2u);
  EXPECT_EQ(streams[0]["codec_name"], "h264");
  EXPECT_EQ(streams[0]["profile"], "Constrained Baseline");
  EXPECT_EQ(streams[0]["width"], "1280");
  EXPECT_EQ(streams[0]["height"], "720");
  EXPECT_EQ(streams[0]["r_frame_rate"], "60/1");
  EXPECT_EQ(streams[1]["codec_name"], "ac3");
  EXPECT_EQ(streams[1]["channels"], "2");
  EXPECT_EQ(streams[1]["sample_rate"], std::to_string(kSampleRate));
  EXPECT_EQ(streams[1]["bit_rate"], "128000");

  // ffmpeg stops at the first decoding error and says so.
  EXPECT_EQ(stream_test::runCommand("ffmpeg -nostdin -v error -xerror -i '" + out +
                                    "' -f null - 2>&1; echo status=$?"),
            "status=0\n");

  const DecodedStream decoded = decodeStream(out, testCardLuma());
  ASSERT_TRUE(decoded.opened);
  EXPECT_EQ(decoded.decodeErrors, 0);
  ASSERT_FALSE(decoded.pictures.empty());
  printRuns(decoded.pictures);

  // Time stamps: pictures in order, whole frame periods apart, no holes;
  // sound frames back to back; both streams cover the same time.
  const int64_t period = kTicksPerSecond / 60;
  int64_t widestGap = 0;
  for (size_t i = 1; i < decoded.videoPts.size(); ++i) {
    const int64_t step = decoded.videoPts[i] - decoded.videoPts[i - 1];
    ASSERT_GT(decoded.videoDts[i], decoded.videoDts[i - 1]) << "picture " << i;
    ASSERT_GT(step, 0) << "picture " << i;
    ASSERT_EQ(step % period, 0) << "picture " << i;
    widestGap = std::max(widestGap, step);
  }
  EXPECT_LE(widestGap, kTicksPerSecond) << "a second or more without a picture";
  const double audioStep = 1536.0 * kTicksPerSecond / kSampleRate;
  for (size_t i = 1; i < decoded.audioPts.size(); ++i)
    ASSERT_NEAR(static_cast<double>(decoded.audioPts[i] - decoded.audioPts[i - 1]), audioStep, 1.0)
        << "sound frame " << i;
  const double videoStart = static_cast<double>(decoded.videoPts.front()) / kTicksPerSecond;
  const double videoEnd = static_cast<double>(decoded.videoPts.back()) / kTicksPerSecond;
  const double audioStart = static_cast<double>(decoded.audioPts.front()) / kTicksPerSecond;
  const double audioEnd = static_cast<double>(decoded.audioPts.back()) / kTicksPerSecond;
  EXPECT_NEAR(audioStart, videoStart, 0.1);
  EXPECT_NEAR(audioEnd, videoEnd, 0.25);

  // What the pictures show: the whole pre-roll of test cards first, then the
  // intro in one piece, then the file, each only once.
  const auto& pictures = decoded.pictures;
  size_t cards = 0;
  while (cards < pictures.size() && classify(pictures[cards]) == PictureKind::Card) ++cards;
  EXPECT_GE(cards, static_cast<size_t>(streamConfig().prerollPictures));
  EXPECT_GT(pictures.front().meanY, 40.0) << "the card, not a black picture";
  size_t firstIntro = 0, lastIntro = 0, firstGreen = 0, lastGreen = 0;
  for (size_t i = cards; i < pictures.size(); ++i) {
    EXPECT_NE(classify(pictures[i]), PictureKind::Card) << "picture " << i;
    if (classify(pictures[i]) == PictureKind::Intro) {
      if (firstIntro == 0) firstIntro = i;
      lastIntro = i;
      EXPECT_EQ(firstGreen, 0u) << "intro picture " << i << " after the file started";
    } else if (isGreen(pictures[i])) {
      if (firstGreen == 0) firstGreen = i;
      lastGreen = i;
    }
  }
  ASSERT_GT(firstIntro, 0u) << "no intro";
  ASSERT_GT(firstGreen, 0u) << "no file";
  size_t introPictures = 0;
  for (const DecodedPicture& picture : pictures)
    if (classify(picture) == PictureKind::Intro) ++introPictures;
  EXPECT_EQ(lastIntro - firstIntro + 1, introPictures) << "the intro in one piece";
  // The intro's 2.8 s from its first to its last picture, then its last
  // picture held until the switch.
  EXPECT_GE(pictures[lastIntro].time - pictures[firstIntro].time, 2.8);
  EXPECT_GE(pictures[lastGreen].time - pictures[firstGreen].time, 3.0) << "of a 4 s file";
  // The file's tone came through with its pictures.
  EXPECT_GT(soundLevel(decoded, pictures[firstGreen].time + 0.5, pictures[firstGreen].time + 2.0),
            0.03);
}

// Sixty pictures a second fill the frame store fastest: every picture the
// player hands over must reach the stream once, in order.
TEST_F(PipelineTest, ASixtyPicturesASecondFileArrivesWholeAndInOrder) {
  constexpr int kRate = 60;
  constexpr double kSeconds = 5.0;
  const std::string clip = makeNumberedClip(dir.str(), kRate, kSeconds);
  ASSERT_FALSE(clip.empty());
  const DecodedStream decoded = decodeStream(stream(clip), nullptr);
  ASSERT_TRUE(decoded.opened);
  ASSERT_EQ(run.endCounts.size(), 2u);
  const int64_t delivered = run.endCounts[1].delivered;
  // libVLC's transcoder keeps back the last few decoded pictures of a file
  // (4 of 360 at 60 a second here, whatever the caching, demuxer or threads).
  EXPECT_GE(delivered, static_cast<int64_t>(kRate * kSeconds) - 8);
  EXPECT_LT(run.endCounts[1].mostWaiting, kSlotsPerSource);

  // The stream repeats a picture when no new one is due (the last one, after
  // the end): count each number once, where it first appears.
  std::vector<int> numbers;
  std::vector<double> firstShown;
  int repeats = 0;
  for (const DecodedPicture& picture : decoded.pictures) {
    if (picture.number < 0) continue;
    if (!numbers.empty() && numbers.back() == picture.number) {
      ++repeats;
      continue;
    }
    numbers.push_back(picture.number);
    firstShown.push_back(picture.time);
  }
  int outOfPlace = 0;
  for (size_t i = 0; i < numbers.size(); ++i)
    if (numbers[i] != static_cast<int>(i)) ++outOfPlace;
  std::printf("%zu numbered pictures in the stream (%d repeats), %lld delivered, %d out of place\n",
              numbers.size(), repeats, static_cast<long long>(delivered), outOfPlace);
  EXPECT_EQ(static_cast<int64_t>(numbers.size()), delivered);
  EXPECT_EQ(outOfPlace, 0) << "pictures lost or out of order";

  // The sound stays on until the last picture is on screen.
  ASSERT_FALSE(firstShown.empty());
  const double lastSecond = soundLevel(decoded, firstShown.back() - 1.0, firstShown.back());
  std::printf("sound level over the file's last second: %.3f\n", lastSecond);
  EXPECT_GT(lastSecond, 0.03);
}

TEST_F(PipelineTest, FlashesAndBeepsStayTogetherWithinTheDriftTolerance) {
  FlashBeepClip source;
  source.name = "flash_beep";
  source.seconds = 8.0;
  const std::string clip = makeFlashBeepClip(dir.str(), source);
  ASSERT_FALSE(clip.empty());
  const DecodedStream decoded = decodeStream(stream(clip), nullptr);
  ASSERT_TRUE(decoded.opened);

  const std::vector<SyncOffset> offsets = lipSyncOffsets(decoded);
  ASSERT_FALSE(offsets.empty()) << "no flash with a beep near it";
  const double settled = offsets.front().flash + 2.0;
  int checked = 0;
  for (const SyncOffset& sync : offsets) {
    const bool counts = sync.flash >= settled;
    std::printf("flash at %7.3f s: sound %+6.1f ms%s\n", sync.flash, sync.offset * 1000.0,
                counts ? "" : " (settling)");
    if (!counts) continue;
    ++checked;
    EXPECT_LE(std::fabs(sync.offset), kDriftTolerance) << "flash at " << sync.flash;
  }
  EXPECT_GE(checked, 4);
}

// The start of a file: the first picture's place in the stream, the sound
// frame taken for it and the player's own stamps at a start all lose time
// that nothing corrects below the drift tolerance. With uncompressed sound
// the beeps must come with their flashes from the first one on. AAC in MP4
// (as most films) has its start trimmed by edit lists: libVLC delivers the
// sound from 21 ms and the pictures from two pictures into the clip, so the
// first beep begins before any sound the player gives and is left out; the
// others must come with their flashes, not 45 ms late.
TEST_F(PipelineTest, SoundStartsExactlyWithItsPicture) {
  struct Case {
    const char* name;
    bool pcmSound;
    int firstFlashChecked;
  };
  const Case cases[] = {{"flash_beep_pcm", true, 0}, {"flash_beep_aac", false, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FlashBeepClip source;
    source.name = c.name;
    source.seconds = 4.0;
    source.pcmSound = c.pcmSound;
    const std::string clip = makeFlashBeepClip(dir.str(), source);
    ASSERT_FALSE(clip.empty());
    const DecodedStream decoded = decodeStream(stream(clip), nullptr);
    ASSERT_TRUE(decoded.opened);
    double introEnd = 0.0;
    for (const DecodedPicture& picture : decoded.pictures)
      if (classify(picture) == PictureKind::Intro) introEnd = picture.time;
    int flash = 0;
    int checked = 0;
    for (const SyncOffset& sync : lipSyncOffsets(decoded)) {
      if (sync.flash <= introEnd) continue;
      std::printf("%s: flash at %7.3f s: sound %+6.1f ms\n", c.name, sync.flash,
                  sync.offset * 1000.0);
      if (flash++ < c.firstFlashChecked) continue;
      EXPECT_LE(std::fabs(sync.offset), kStartSyncTolerance) << "flash at " << sync.flash;
      ++checked;
    }
    EXPECT_GE(checked, 3);
  }
}

// A pause stops the picture and the sound where they are, and a resume goes
// on from there with what waited: nothing lost, and in step. Across its own
// pause libVLC moves its pictures' stamps by whole picture periods and its
// sound's by the time paused, and the beeps after a resume have come 11 to
// 110 ms early; a resume that lost or replayed what waited (half a second)
// is what the bound catches. The start's own sync is the test above's.
TEST_F(PipelineTest, APausedFilmStandsWhereItWasAndResumesInStep) {
  FlashBeepClip source;
  source.name = "flash_beep_pause";
  source.seconds = 5.0;
  source.pcmSound = true;
  const std::string clip = makeFlashBeepClip(dir.str(), source);
  ASSERT_FALSE(clip.empty());
  constexpr double kPauseSeconds = 1.5;
  const DecodedStream decoded = decodeStream(stream(clip, 1500, 1500), nullptr);
  ASSERT_TRUE(decoded.opened);
  double introEnd = 0.0;
  for (const DecodedPicture& picture : decoded.pictures)
    if (classify(picture) == PictureKind::Intro) introEnd = picture.time;
  std::vector<double> flashes;
  for (const SyncOffset& sync : lipSyncOffsets(decoded)) {
    if (sync.flash <= introEnd) continue;
    const bool afterPause = flashes.size() >= 2;
    std::printf("flash at %7.3f s: sound %+6.1f ms%s\n", sync.flash, sync.offset * 1000.0,
                afterPause ? " (after the pause)" : "");
    EXPECT_LE(std::fabs(sync.offset), afterPause ? kResumeTolerance : kDriftTolerance)
        << "flash at " << sync.flash;
    flashes.push_back(sync.flash);
  }
  ASSERT_EQ(flashes.size(), 5u) << "every flash of the file, with its beep";
  // The flashes come a second apart but for the one after the pause.
  for (size_t i = 1; i < flashes.size(); ++i) {
    const double expected = i == 2 ? 1.0 + kPauseSeconds : 1.0;
    EXPECT_NEAR(flashes[i] - flashes[i - 1], expected, 0.1) << "flash " << i;
  }
}

}  // namespace

namespace {

// The grey ramp and the colour bars of a BT.709 file come out of the stream
// as they went in: nothing washed out (black stays black, white white) and
// no colour shifted.
TEST_F(PipelineTest, AGreyRampAndColourBarsKeepTheirLevelsAndColours) {
  const std::string clip = makeRampAndBarsClip(dir.str(), 3.0);
  ASSERT_FALSE(clip.empty());
  const std::string streamed = stream(clip);
  // Four pictures a second of the whole stream, decoded as a TV would (the
  // stream says which matrix and range), into RGB.
  const std::string raw = (dir.path() / "stream.rgb").string();
  stream_test::runCommand("ffmpeg -v error -y -i '" + streamed +
                          "' -an -vf fps=4 -f rawvideo -pix_fmt rgb24 '" + raw + "' 2>&1");
  std::ifstream file(raw, std::ios::binary);
  std::vector<uint8_t> picture(1280 * 720 * 3);
  auto at = [&picture](int x, int y) { return &picture[(static_cast<size_t>(y) * 1280 + x) * 3]; };
  int checked = 0;
  while (file.read(reinterpret_cast<char*>(picture.data()), static_cast<std::streamsize>(picture.size()))) {
    // The file's pictures: its first bar is red (the card and the intro are not).
    const uint8_t* first = at(kBarWidth / 2, 540);
    if (!(first[0] > 150 && first[1] < 100 && first[2] < 100)) continue;
    ++checked;
    for (int step = 0; step < 8; ++step) {
      const uint8_t* grey = at(step * kGreyStepWidth + kGreyStepWidth / 2, 180);
      for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(grey[c], kGreySteps[step], 6) << "grey step " << step << " channel " << c;
    }
    for (int bar = 0; bar < 6; ++bar) {
      const BarColour& want = kBarColours[bar];
      const uint8_t* got = at(bar * kBarWidth + kBarWidth / 2, 540);
      EXPECT_NEAR(got[0], want.r, 10) << want.name;
      EXPECT_NEAR(got[1], want.g, 10) << want.name;
      EXPECT_NEAR(got[2], want.b, 10) << want.name;
    }
  }
  std::printf("%d pictures of the file checked\n", checked);
  EXPECT_GE(checked, 4);
}

}  // namespace
