// The sound-server side of capture against a private pulseaudio: the null
// sink, orphans of killed programs, mute, and recording a monitor.
#include "capture/pulse_audio.h"

#include <gtest/gtest.h>
#include <pulse/simple.h>
#include <unistd.h>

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
