/*
 * Records into a temporary folder and judges the saved transport streams with ffprobe and ffmpeg.
 * A recording goes through start, one encode per picture and stopAndSave, which saves an open
 * recording and leaves a fresh one running. Some tests drive the fixture's own Recording; the last
 * two go through an Engine, whose encodeLive feeds output 1 and the recording together. Saved
 * files land in a path relative to the current directory, so the fixture changes that directory
 * for each test.
 */
#include "stream/recording.h"

#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include <memory>

#include "control/engine.h"
#include "core/failure_observer.h"
#include "core/server_context.h"
#include "media/audio_sync_ring.h"
#include "media/canvas.h"
#include "platform/paths.h"
#include "stream/frame_clock.h"
#include "stream/live_stream_ring.h"
#include "stream/muxer_output.h"
#include "stream/output_stream.h"
#include "stream/stream_config.h"
#include "stream/video_encoder.h"
#include "stream_test_support.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

TEST(RecordingName, FormatAndCleanedName) {
  std::tm time{};
  // std::tm counts years from 1900 and months from 0, so these two values come out as "2016-04".
  time.tm_year = 2016 - 1900;
  time.tm_mon = 3;
  time.tm_mday = 28;
  time.tm_hour = 10;
  time.tm_min = 40;
  time.tm_sec = 27;
  const std::pair<const char*, const char*> cases[] = {
      {"", "Recordings/_2016-04-28-10-40-27.ts"},
      {"News at 10", "Recordings/News at 10_2016-04-28-10-40-27.ts"},
      {"a/b\\c.d", "Recordings/a_b_c_d_2016-04-28-10-40-27.ts"},
      {"x-y_Z9", "Recordings/x-y_Z9_2016-04-28-10-40-27.ts"},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(recordingFileName(name, time), expected);
  // The folder takes 11 bytes and "_2016-04-28-10-40-27.ts" another 23, so at most 221 of the 400
  // letters can stay.
  EXPECT_LE(recordingFileName(std::string(400, 'n'), time).size(), 255u);
}

class RecordingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(dir.str().c_str()), 0);
    setenv("XDG_DATA_HOME", (dir.path() / "data").c_str(), 1);
    live.picture().take(canvas.data());
  }
  void TearDown() override {
    recording.finalise();
    // Leaves the temporary folder before the destructor of dir deletes it; otherwise the process
    // would be left in a directory that is gone.
    ASSERT_EQ(chdir(previous), 0);
  }
  // With the error_code a missing Recordings folder gives an empty list instead of an exception.
  // Directory order is unspecified, hence the sort.
  static std::vector<fs::path> recordings() {
    std::vector<fs::path> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("Recordings", error)) found.push_back(entry.path());
    std::sort(found.begin(), found.end());
    return found;
  }

  test_support::TempDir dir;
  char previous[4096];
  const std::vector<uint8_t> canvas = stream_test::twoColourCanvas({0, 0, 255}, {255, 0, 0});
  OutputStream live{1};
  std::atomic<bool> stopping{false};
  // Built from live and stopping, so it must stay declared below them; members are destroyed in
  // reverse order, which ends the recording first.
  Recording recording{live, stopping};
};

TEST_F(RecordingTest, SavedRecordingHoldsWhatWasWritten) {
  recording.start();
  ASSERT_TRUE(recording.isOpen());
  for (int i = 0; i < 60; ++i) recording.encode(1, -1);
  recording.stopAndSave();  // the Recordings folder does not exist yet

  auto saved = recordings();
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].filename().string().substr(0, 1), "_");
  auto streams = stream_test::probeStreams(saved[0].string());
  ASSERT_EQ(streams.size(), 2u);
  EXPECT_EQ(streams[0]["codec_name"], "h264");
  EXPECT_EQ(streams[1]["codec_name"], "ac3");
  // probeStreams copies the duration of the whole file into each stream's map. Sixty pictures have
  // to last one second.
  EXPECT_NEAR(std::stod(streams[0]["format.duration"]), 1.0, 0.1);
  // A fresh temporary recording runs again.
  EXPECT_TRUE(recording.isOpen());
}

// A recording whose temporary file cannot be made does not start, and stop
// then has nothing to save.
TEST_F(RecordingTest, UnwritableTemporaryFileFailsTheStart) {
  // A directory under the temporary file's name makes opening that file fail.
  fs::create_directories(fs::path(dataFolderPath()) / kRecordingTempName);
  const RecordingOutcome refused = recording.start();
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.reason, "The recording could not be started: is a directory");
  EXPECT_FALSE(recording.isOpen());
  recording.stopAndSave();
  EXPECT_FALSE(recording.isOpen());
  EXPECT_TRUE(recordings().empty());
  fs::remove(fs::path(dataFolderPath()) / kRecordingTempName);
  EXPECT_TRUE(recording.start().ok);
}

TEST_F(RecordingTest, SecondSaveInTheSameSecondKeepsBoth) {
  recording.start();
  for (int i = 0; i < 10; ++i) recording.encode(1, -1);
  recording.stopAndSave();
  // No start is needed here, since the save above already opened the next recording. File names
  // resolve only to the second, so both saves can ask for the same one.
  for (int i = 0; i < 20; ++i) recording.encode(1, -1);
  recording.stopAndSave();
  auto saved = recordings();
  ASSERT_EQ(saved.size(), 2u);
  for (const auto& file : saved) {
    EXPECT_EQ(stream_test::probeStreams(file.string()).size(), 2u) << file;
  }
}

TEST_F(RecordingTest, RecordingReceivesTheLivePicturesOfOutputOne) {
  StreamConfig config;
  config.prerollPictures = 5;
  setStreamConfig(config);
  Engine engine(logOnlyFailureObserver());
  Output& output = engine.output(1);
  ASSERT_TRUE(output.start(config.prerollPictures));
  output.stream()->picture().take(canvas.data());
  engine.recording().start();
  for (int i = 0; i < 30; ++i) engine.encodeLive(1, 1);
  // Five preroll pictures plus 30 live ones; the recording was started after the preroll and gets
  // just the 30.
  EXPECT_EQ(output.stream()->muxer().picturesWritten.load(), 35);
  EXPECT_EQ(engine.recording().muxer().picturesWritten.load(), 30);
  engine.recording().stopAndSave();
  output.stop();
  EXPECT_FALSE(output.started());
  auto saved = recordings();
  ASSERT_EQ(saved.size(), 1u);
  auto pictures = stream_test::decodePictures(saved[0].string(), (dir.path() / "r.rgb").string());
  ASSERT_EQ(pictures.size(), 30u);
  // The pixel at column 100, row 100, three bytes each in RGB order. Limits replace exact values
  // because the colour conversion and H.264 are lossy.
  const uint8_t* upper = &pictures.back()[(100 * 1280 + 100) * 3];
  EXPECT_GT(upper[0], 200);  // red on top, as the canvas
  EXPECT_LT(upper[2], 60);
}

// The recording starts with the picture output 1 has just encoded; output 1's
// sound reader already stands at its next sound frame, up to a frame
// further on. The recording's sound starts with that picture's sound.
TEST_F(RecordingTest, RecordingSoundStartsWithTheSoundOfItsFirstPicture) {
  // Output 1 and the recording hear one ring, as output 1's player feeds both.
  auto owned = std::make_unique<AudioSyncRing>();
  // Declared before the engine, which is handed pointers to this ring below, so the ring outlives
  // it.
  AudioSyncRing& ring = *owned;
  ring.reset();
  ring.setSoundKind(CHANNEL_PLAYER);
  ring.setAudioEnabled(true);
  const int rate = serverContext().audioSampleRate.load();
  // One second of sound at 4 bytes a sound frame.
  std::vector<uint8_t> sound(static_cast<size_t>(4 * rate), 1);
  ring.pushAudio(CHANNEL_PLAYER, sound.data(), static_cast<int32_t>(sound.size()), 1000000);
  StreamConfig config;
  config.prerollPictures = 5;
  setStreamConfig(config);
  Engine engine(logOnlyFailureObserver());
  Output& output = engine.output(1);
  output.stream()->muxer().sound.store(&ring);
  engine.recording().muxer().sound.store(&ring);
  ASSERT_TRUE(output.start(config.prerollPictures));
  for (int i = 0; i < 7; ++i) engine.encodeLive(1, 1);
  engine.recording().start();
  engine.encodeLive(1, 1);  // picture 13 of output 1, the recording's first
  // Five preroll and 7 live pictures came before, so the recording's sound starts 12 pictures in.
  // At 48000 sound frames and 60 pictures a second that would be 9600 frames, or 38400 bytes. The
  // tolerance of 4 bytes is one sound frame.
  const int64_t pictureFrames = int64_t{12} * rate / kVideoFrameRate;
  EXPECT_NEAR(static_cast<double>(ring.readTotalOf(kRecordingOutput)), 4.0 * pictureFrames, 4.0);
  EXPECT_GT(ring.readTotalOf(1), ring.readTotalOf(kRecordingOutput));
  output.stop();
}

}  // namespace
