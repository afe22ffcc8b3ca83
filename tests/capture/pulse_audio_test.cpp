// The sound-server side of capture against a private pulseaudio: the null
// sink, orphans of killed programs, mute, and recording a monitor.
#include "capture/pulse_audio.h"

#include <gtest/gtest.h>
#include <pulse/simple.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "desktop_support.h"

namespace {

class PulseAudioTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new test_support::PrivateSoundServer("test_speakers", 48000);
    server_->useInThisProcess();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(server_->ready());
    std::string error;
    pulse_ = capture::PulseConnection::connect("test", &error);
    ASSERT_TRUE(pulse_) << error;
  }
  static test_support::PrivateSoundServer* server_;
  std::unique_ptr<capture::PulseConnection> pulse_;
};
test_support::PrivateSoundServer* PulseAudioTest::server_ = nullptr;

TEST_F(PulseAudioTest, DefaultSinkNullSinksAndMute) {
  const auto speakers = pulse_->defaultSink();
  ASSERT_TRUE(speakers);
  EXPECT_EQ(speakers->name, "test_speakers");
  EXPECT_EQ(speakers->monitorSource, "test_speakers.monitor");
  EXPECT_EQ(speakers->rate, 48000);

  const auto module = pulse_->loadNullSink("mine_1", 44100, "Mine");
  ASSERT_TRUE(module);
  const auto mine = pulse_->sink("mine_1");
  ASSERT_TRUE(mine);
  EXPECT_EQ(mine->rate, 44100);
  EXPECT_FALSE(mine->muted);
  EXPECT_TRUE(pulse_->setSinkMute("mine_1", true));
  EXPECT_TRUE(pulse_->sink("mine_1")->muted);
  EXPECT_TRUE(pulse_->setSinkMute("mine_1", false));
  EXPECT_FALSE(pulse_->sink("mine_1")->muted);
  EXPECT_TRUE(pulse_->unloadModule(*module));
  EXPECT_FALSE(pulse_->sink("mine_1"));
}

TEST_F(PulseAudioTest, OnlySinksOfProcessesThatEndedCountAsOrphans) {
  // A pid far above any pid in use names a process that has ended.
  ASSERT_TRUE(pulse_->loadNullSink("orphan_test_999999999", 44100, "Orphan"));
  ASSERT_TRUE(pulse_->loadNullSink("orphan_test_" + std::to_string(getpid()), 44100, "Alive"));
  pulse_->unloadOrphanedNullSinks("orphan_test_");
  EXPECT_FALSE(pulse_->sink("orphan_test_999999999"));
  EXPECT_TRUE(pulse_->sink("orphan_test_" + std::to_string(getpid())));
}

TEST_F(PulseAudioTest, MonitorBlocksCarryWhatThePcPlaysWithContinuousTimestamps) {
  std::mutex mutex;
  std::vector<double> stamps;
  int peak = 0;
  std::string error;
  auto recorder = capture::MonitorRecorder::start(
      *pulse_, "test_speakers.monitor", 48000, 960,
      [&](const int16_t* frames, int count, double firstMs) {
        EXPECT_EQ(count, 960);
        std::lock_guard lock(mutex);
        stamps.push_back(firstMs);
        for (int i = 0; i < 2 * count; ++i) peak = std::max(peak, std::abs(frames[i]));
      },
      &error);
  ASSERT_TRUE(recorder) << error;

  // Half a second of a loud tone played into the default sink.
  const pa_sample_spec spec{PA_SAMPLE_S16LE, 48000, 2};
  int code = 0;
  // A player with a short buffer, as a browser plays: the sink then runs
  // with a short latency too.
  pa_buffer_attr buffer;
  std::memset(&buffer, 0xff, sizeof buffer);
  buffer.tlength = static_cast<uint32_t>(pa_usec_to_bytes(30000, &spec));
  pa_simple* player = pa_simple_new(nullptr, "test", PA_STREAM_PLAYBACK, "test_speakers", "tone",
                                    &spec, nullptr, &buffer, &code);
  ASSERT_NE(player, nullptr);
  std::vector<int16_t> tone(48000);
  for (std::size_t i = 0; i < tone.size() / 2; ++i) {
    tone[2 * i] = tone[2 * i + 1] = static_cast<int16_t>(20000 * std::sin(i * 2 * M_PI * 440 / 48000));
  }
  pa_simple_write(player, tone.data(), tone.size() * 2, &code);
  pa_simple_drain(player, &code);
  pa_simple_free(player);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  recorder.reset();

  std::lock_guard lock(mutex);
  EXPECT_GT(peak, 15000);
  ASSERT_GE(stamps.size(), 10u);
  // The stamps run on with the samples, stretched by at most 2 % to follow
  // the server's timing, and are set anew only where that timing jumped.
  int continuous = 0;
  for (std::size_t i = 1; i < stamps.size(); ++i) {
    EXPECT_GT(stamps[i], stamps[i - 1]) << "block " << i;
    if (std::fabs(stamps[i] - stamps[i - 1] - 20.0) <= 0.4 + 1e-6) ++continuous;
  }
  EXPECT_GE(continuous, static_cast<int>(stamps.size()) / 2);
  const double now = std::chrono::duration<double, std::milli>(
                         std::chrono::steady_clock::now().time_since_epoch()).count();
  EXPECT_NEAR(stamps.back(), now - 200.0, 1000.0) << "on the monotonic clock";
}

}  // namespace

namespace {

// A tone of LENGTH 16-bit stereo frames played into SINK, and waited for.
void playTone(const char* sink, int rate, int frames, double amplitude) {
  const pa_sample_spec spec{PA_SAMPLE_S16LE, static_cast<uint32_t>(rate), 2};
  int code = 0;
  pa_buffer_attr buffer;
  std::memset(&buffer, 0xff, sizeof buffer);
  buffer.tlength = static_cast<uint32_t>(pa_usec_to_bytes(30000, &spec));
  pa_simple* player =
      pa_simple_new(nullptr, "test", PA_STREAM_PLAYBACK, sink, "tone", &spec, nullptr, &buffer, &code);
  ASSERT_NE(player, nullptr);
  std::vector<int16_t> tone(2 * static_cast<std::size_t>(frames));
  for (int i = 0; i < frames; ++i) {
    tone[2 * i] = tone[2 * i + 1] =
        static_cast<int16_t>(amplitude * 32767 * std::sin(i * 2 * M_PI * 440 / rate));
  }
  pa_simple_write(player, tone.data(), tone.size() * 2, &code);
  pa_simple_drain(player, &code);
  pa_simple_free(player);
}

TEST_F(PulseAudioTest, FloatRecordingOfAFloatSinkHoldsWhatWasPlayed) {
  const auto module = pulse_->loadNullSink("float_test", 48000, "Float", "float32le");
  ASSERT_TRUE(module);
  std::mutex mutex;
  int64_t loudFrames = 0;
  float peak = 0;
  std::string error;
  auto recorder = capture::MonitorRecorder::startFloat(
      *pulse_, "float_test.monitor", 48000, 480,
      [&](const float* samples, int count, double) {
        EXPECT_EQ(count, 480);
        std::lock_guard lock(mutex);
        for (int i = 0; i < count; ++i) {
          // Left and right of a frame are the same tone.
          EXPECT_FLOAT_EQ(samples[2 * i], samples[2 * i + 1]);
          peak = std::max(peak, std::fabs(samples[2 * i]));
        }
        float blockPeak = 0;
        for (int i = 0; i < 2 * count; ++i) blockPeak = std::max(blockPeak, std::fabs(samples[i]));
        if (blockPeak > 0.4f) loudFrames += count;
      },
      &error);
  ASSERT_TRUE(recorder) << error;
  playTone("float_test", 48000, 48000, 0.5);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  recorder.reset();
  pulse_->unloadModule(*module);
  std::lock_guard lock(mutex);
  EXPECT_NEAR(peak, 0.5, 0.01) << "floats as played, not scaled to 16 bits";
  // The whole second of the tone (an idle sink's monitor gives next to nothing).
  EXPECT_NEAR(static_cast<double>(loudFrames), 48000.0, 1500.0);
}

TEST_F(PulseAudioTest, DivertedStreamsPlayOnTheOtherSinkAndComeBack) {
  const auto module = pulse_->loadNullSink("diversion_test", 48000, "Diversion");
  ASSERT_TRUE(module);
  std::mutex mutex;
  // Loud 10 ms blocks per sink and phase: before, diverted, back; phase 3
  // (not counted) while a change settles.
  std::atomic<int> phase{3};
  int loud[2][4] = {};
  auto recordLoud = [&](const std::string& source, int sink) {
    std::string error;
    auto recorder = capture::MonitorRecorder::start(
        *pulse_, source, 48000, 480,
        [&, sink](const int16_t* frames, int count, double) {
          int peak = 0;
          for (int i = 0; i < 2 * count; ++i) peak = std::max(peak, std::abs(frames[i]));
          std::lock_guard lock(mutex);
          if (peak > 8000) ++loud[sink][phase];
        },
        &error);
    EXPECT_TRUE(recorder) << error;
    return recorder;
  };
  // A monitor recorded while its sink was idle catches up a moment late.
  const auto settled = [&](int next, int ms = 800) {
    phase = 3;
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    phase = next;
  };
  auto speakers = recordLoud("test_speakers.monitor", 0);
  auto diverted = recordLoud("diversion_test.monitor", 1);
  std::thread player([] { playTone("test_speakers", 48000, 48000 * 7, 0.5); });
  settled(0, 2000);
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  std::string error;
  auto diversion = capture::SinkDiversion::start(*pulse_, "test_speakers", "diversion_test", &error);
  ASSERT_TRUE(diversion) << error;
  EXPECT_EQ(diversion->movedCount(), 1);
  settled(1);
  // A stream that starts on the first sink now goes over too.
  std::thread second([] { playTone("test_speakers", 48000, 48000 / 2, 0.5); });
  second.join();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(diversion->movedCount(), 2);
  diversion.reset();
  settled(2);
  player.join();
  speakers.reset();
  diverted.reset();
  pulse_->unloadModule(*module);
  std::lock_guard lock(mutex);
  EXPECT_GT(loud[0][0], 20) << "the tone before";
  EXPECT_EQ(loud[1][0], 0);
  // At most a block that was on its way when the stream moved.
  EXPECT_LE(loud[0][1], 2) << "heard on the first sink while diverted";
  EXPECT_GT(loud[1][1], 20) << "the diverted tones";
  EXPECT_GT(loud[0][2], 20) << "the tone back on the first sink";
  EXPECT_LE(loud[1][2], 2);
}

}  // namespace
