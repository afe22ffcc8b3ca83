// The capture sinks as senders reach them: the message windows registered by
// the capture input, messages sent through their sockets, the main loop
// answering them; then what reached the frame store and the audio ring.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

#include "core/capture_messages.h"
#include "core/failure_observer.h"
#include "core/server_context.h"
#include "core/status_lines.h"
#include "media/audio_sync_ring.h"
#include "media/canvas.h"
#include "media/capture_audio.h"
#include "media/capture_input.h"
#include "media/frame_store.h"
#include "platform/main_loop.h"
#include "platform/message_window.h"

namespace {

// Runs SEND on a thread of its own (a sender as another program is one: its
// messages go through the windows' sockets) while the main loop answers the
// sinks; bit i of the result is set when message i was answered 1.
int sendThroughTheWindows(const std::function<std::vector<platform::LResult>()>& send) {
  // The sender thread writes this plain int and the caller reads it after join, so no atomic is
  // needed.
  int bits = 0;
  std::thread sender([&] {
    const std::vector<platform::LResult> answers = send();
    for (std::size_t i = 0; i < answers.size(); ++i) {
      // Answers 1, 0, 0, 0 give 0b0001. A 0 and the -1 of a failed send both leave their bit
      // clear.
      if (answers[i] == 1) bits |= 1 << i;
    }
    // The quit comes after the last answer is in. Sent earlier, it could end the loop while a
    // message still waits for its reply; left out, runMainLoop would not return.
    platform::quitMainLoop(0);
  });
  platform::runMainLoop({});
  sender.join();
  return bits;
}

// Looks the window up by class and title for each message, as a separate program would. A send
// without a result becomes -1, which differs from a sink's own 0. The callers list their sends in
// braces, which C++ evaluates left to right, so message i is also the i-th one sent.
platform::LResult send(const char* cls, const char* title, uint32_t dwData,
                       const std::vector<uint8_t>& bytes) {
  const auto window = platform::findWindow(cls, title);
  return platform::sendCopyData(window, 0, dwData, bytes.data(), bytes.size()).value_or(-1);
}

// SIZE is independent of the WIDTH and HEIGHT written in the header, so a test can claim a picture
// that the message does not fully carry. MS is the picture's time in milliseconds.
std::vector<uint8_t> directPicture(uint32_t width, uint32_t height, double ms, std::size_t size) {
  std::vector<uint8_t> message(size, 0);
  encodeDirectPictureHeader({0, 0, width, height, ms}, message.data());
  if (size > kCaptureHeaderBytes) message[kCaptureHeaderBytes] = 200;  // red of the first pixel
  return message;
}

// ROWS sets how many strides the message carries, HEIGHT what its header claims. The header
// overwrites the start of those strides instead of standing in front of them: a message claiming
// 601 rows yields a slot 600 rows high.
std::vector<uint8_t> externalPicture(uint16_t width, uint16_t height, int64_t capture,
                                     int64_t presentation, std::size_t rows) {
  const uint32_t stride = externalPictureStride(width);
  // With few rows the strides could be shorter than the header, so the buffer gets at least the
  // header's length before the header is encoded into it.
  std::vector<uint8_t> message(std::max<std::size_t>(stride * rows, kExternalHeaderBytes), 7);
  encodeExternalPictureHeader({capture, presentation, width, height}, message.data());
  return message;
}

// SAMPLES holds interleaved left and right values. The payload length is given in bytes, two per
// sample; header fields not set here keep their defaults.
std::vector<uint8_t> audioBlock(uint32_t rate, uint32_t kind, double ts,
                                const std::vector<int16_t>& samples) {
  AudioBlockHeader header;
  header.rateCode = rate;
  header.kind = kind;
  header.timestamp = ts;
  return buildAudioBlock(header, samples.data(), samples.size() * 2);
}

class CaptureSinksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sound->setSoundKind(CHANNEL_WEB);
    serverContext().audioSampleRate.store(48000);
    capture.createSinks();
  }
  FrameSlot* newestWebSlot() {
    FrameSlot* newest = nullptr;
    for (int i = 0; i < kSlotsPerSource; ++i) {
      FrameSlot& slot = store.frameSlot(SOURCE_WEB, i);
      if (slot.ready.load() && (!newest || slot.sequence.load() > newest->sequence.load()))
        newest = &slot;
    }
    return newest;
  }

  FrameStore store{logOnlyFailureObserver()};
  std::unique_ptr<AudioSyncRing> sound = std::make_unique<AudioSyncRing>();
  CaptureInput capture{store, *sound};
};

TEST_F(CaptureSinksTest, DirectPicturesAreCheckedAndTakenAs1280x720) {
  capture.setWebMode(WEB_MODE_DIRECT);
  const int answers = sendThroughTheWindows([] {
    return std::vector<platform::LResult>{
        send(kDirectPictureSinkClass, kDirectPictureSinkTitle, 0,
             directPicture(1920, 1080, 1500.25, kDirectPictureMessageBytes)),
        send(kDirectPictureSinkClass, kDirectPictureSinkTitle, 0,
             directPicture(999, 720, 1, kDirectPictureMessageBytes)),
        // Claims the size but is one byte short of the picture.
        send(kDirectPictureSinkClass, kDirectPictureSinkTitle, 0,
             directPicture(1280, 720, 1, kDirectPictureMessageBytes - 1)),
        send(kDirectPictureSinkClass, kDirectPictureSinkTitle, 0, std::vector<uint8_t>(8, 0))};
  });
  EXPECT_EQ(answers, 0b0001);
  FrameSlot* slot = newestWebSlot();
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(slot->width.load(), 1280);
  EXPECT_EQ(slot->height.load(), 720);
  // Stored as I420, top row first: the message's first pixel (reddish, the
  // bottom row's) is the luma of the last row; the top row stays black.
  EXPECT_EQ(slot->pixelFormat.load(), kLayoutI420);
  EXPECT_EQ(slot->pts.load(), 1500250);
  EXPECT_NEAR(slot->buffer[719 * 1280], 53, 2);
  EXPECT_EQ(slot->buffer[0], kBlackLuma);
  EXPECT_EQ(store.deliveredPictureCount(SOURCE_WEB), 1);

  capture.setWebMode(WEB_MODE_EXTERNAL);
  EXPECT_EQ(
      capture.handleDirectPictureMessage({platform::kMsgCopyData, 0, 0, 0,
                                          directPicture(1280, 720, 1, kDirectPictureMessageBytes)}),
      0)
      << "only in the direct web mode";
}

TEST_F(CaptureSinksTest, ExternalPicturesBecomeSlotsOfTheirSizeAndAlwaysLogTheirCaptureTime) {
  capture.setWebMode(WEB_MODE_EXTERNAL);
  ASSERT_TRUE(
      capture.openWaitWindow("Waiting for Chrome to start", 11000, "Chrome start timed out"));
  const int answers = sendThroughTheWindows([] {
    return std::vector<platform::LResult>{
        send(kExternalPictureSinkClass, kExternalPictureSinkTitle, kExternalPictureId,
             externalPicture(1024, 601, 111, 2000, 601)),
        // 1281 wide: dropped, its capture time still shown.
        send(kExternalPictureSinkClass, kExternalPictureSinkTitle, kExternalPictureId,
             externalPicture(1281, 10, 222, 2100, 10)),
        // Claims 601 rows and carries 600: refused.
        send(kExternalPictureSinkClass, kExternalPictureSinkTitle, kExternalPictureId,
             externalPicture(1024, 601, 333, 2200, 600)),
        send(kExternalPictureSinkClass, kExternalPictureSinkTitle, kReadyMessageId,
             buildReadyMessage("http://page/")),
        send(kExternalPictureSinkClass, kExternalPictureSinkTitle, 55, {1, 2, 3})};
  });
  EXPECT_EQ(answers, 0b01111);
  EXPECT_FALSE(capture.waitWindowOpen()) << "the ready message closes the wait window";
  EXPECT_EQ(store.deliveredPictureCount(SOURCE_WEB), 1);
  FrameSlot* slot = newestWebSlot();
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(slot->width.load(), 1024);
  EXPECT_EQ(slot->height.load(), 600);
  EXPECT_EQ(slot->pixelFormat.load(), kLayoutI420);
  EXPECT_EQ(slot->pts.load(), 2000000);
  EXPECT_NE(statusPanelText().find(" videots: 333.000000"), std::string::npos);
}

TEST_F(CaptureSinksTest, SoundIsAdaptedToTheDeviceRateAndResampledBlocksJoinSeamlessly) {
  capture.setWebMode(WEB_MODE_DIRECT);
  serverContext().audioSampleRate.store(44100);
  // A ramp split into two 44.1 kHz blocks, and a 48 kHz block.
  std::vector<int16_t> ramp(2 * 882);
  for (std::size_t i = 0; i < ramp.size() / 2; ++i) ramp[2 * i] = ramp[2 * i + 1] = static_cast<int16_t>(i * 10);
  const std::vector<int16_t> first(ramp.begin(), ramp.begin() + 882);
  const std::vector<int16_t> second(ramp.begin() + 882, ramp.end());
  int answers = sendThroughTheWindows([&] {
    return std::vector<platform::LResult>{
        send(kAudioSinkClass, kAudioSinkTitle, 0, audioBlock(48000, 0, 10, first)),
        send(kAudioSinkClass, kAudioSinkTitle, 0, audioBlock(44100, 0, 10, first))};
  });
  EXPECT_EQ(answers, 0b11);
  capture.drainAudio();
  EXPECT_EQ(sound->writeTotalNow(), static_cast<int64_t>(first.size() * 2))
      << "the 48 kHz block is dropped on a 44.1 kHz device, the 44.1 kHz one passes";

  sound->reset();
  serverContext().audioSampleRate.store(48000);
  answers = sendThroughTheWindows([&] {
    return std::vector<platform::LResult>{
        send(kAudioSinkClass, kAudioSinkTitle, 0, audioBlock(44100, 0, 20, first)),
        send(kAudioSinkClass, kAudioSinkTitle, 0, audioBlock(44100, 1, 30, second)),
        send(kAudioSinkClass, kAudioSinkTitle, 0, audioBlock(44100, 3, 40, second))};
  });
  EXPECT_EQ(answers, 0b111) << "a kind-3 block is answered and ignored in the direct mode";
  capture.drainAudio();
  const int64_t bytes = sound->writeTotalNow();
  const auto* out = reinterpret_cast<const int16_t*>(sound->dataBytes());
  const int64_t frames = bytes / 4;
  EXPECT_NEAR(static_cast<double>(frames), 882 * 48000.0 / 44100.0, 2.0);
  // A ramp of 10 per input frame is 9.1875 per output frame: no step of 0
  // (a repeated frame) and none of about 18 (a gap), also where the blocks meet.
  for (int64_t i = 1; i < frames; ++i) {
    const int step = out[2 * i] - out[2 * (i - 1)];
    EXPECT_GE(step, 8) << "frame " << i;
    EXPECT_LE(step, 10) << "frame " << i;
    EXPECT_EQ(out[2 * i], out[2 * i + 1]);
  }
}

TEST_F(CaptureSinksTest, AudioHeaderOtherThanVersionOneIsRefusedAndExternalBlocksLogTheirTime) {
  capture.setWebMode(WEB_MODE_EXTERNAL);
  std::vector<uint8_t> wrongVersion = audioBlock(48000, 3, 5, {1, 1});
  wrongVersion[0] = 2;
  EXPECT_EQ(capture.handleAudioSinkMessage({platform::kMsgCopyData, 0, 0, 0, wrongVersion}), 0);
  EXPECT_EQ(capture.handleAudioSinkMessage({platform::kMsgCopyData, 0, 0, 0, {1, 0, 0}}), 0)
      << "too short";
  EXPECT_EQ(capture.handleAudioSinkMessage({platform::kMsgCopyData, 0, 0, 0,
                                            audioBlock(48000, 3, 123456.0, {100, 100, 200, 200})}),
            1);
  capture.drainAudio();
  EXPECT_NE(statusPanelText().find(" audiots: 123456.000000"), std::string::npos);
  EXPECT_EQ(sound->writeTotalNow(), 8);
}

// The web page may play on either TV: its sound and the start of that sound
// follow the output the capture is moved to, and the ring it left gets none.
TEST_F(CaptureSinksTest, SoundAndItsStartFollowTheOutputThatShowsThePage) {
  auto other = std::make_unique<AudioSyncRing>();
  other->setSoundKind(CHANNEL_WEB);
  capture.setSound(*other);
  capture.setWebMode(WEB_MODE_DIRECT);
  std::vector<int16_t> samples(2 * 480, 1000);
  EXPECT_EQ(capture.handleAudioSinkMessage(
                {platform::kMsgCopyData, 0, 0, 0, audioBlock(48000, 0, 50, samples)}),
            1);
  EXPECT_EQ(capture.handleDirectPictureMessage(
                {platform::kMsgCopyData, 0, 0, 0,
                 directPicture(1280, 720, 60, kDirectPictureMessageBytes)}),
            1);
  capture.drainAudio();
  EXPECT_EQ(other->writeTotalNow(), static_cast<int64_t>(samples.size() * 2));
  EXPECT_EQ(sound->writeTotalNow(), 0);
  // The first picture the clock takes turns on the sound of that output.
  const FrameResult first = store.frameForTime(SOURCE_WEB, 0, 0);
  ASSERT_EQ(first.status, FrameLookup::Found);
  FrameStore::releaseFrame(first.slot);
  EXPECT_TRUE(other->audioEnabled());
  EXPECT_FALSE(sound->audioEnabled());
  capture.setSound(*sound);
}

// Each output frame moves the input position p by 44100 / 48000 = 0.91875. The position and the
// last input frame carry over between calls, so consecutive blocks must go through the same
// resampler.
TEST(CaptureResampler, ConvertsAsTheLinearRuleSays) {
  CaptureResampler resampler;
  const int16_t input[8] = {0, 0, 1000, -1000, 2000, -2000, 3000, -3000};
  std::vector<int16_t> out;
  resampler.convert(input, 4, out);
  // p = 0, 0.91875, 1.8375, 2.75625: four frames, then p = 3.675 - 4.
  ASSERT_EQ(out.size(), 8u);
  // 918.75 is cut toward zero, giving 918 on the left and -918 on the right.
  EXPECT_EQ(out[2], 918);
  EXPECT_EQ(out[3], -918);
  EXPECT_EQ(out[6], 2756);
  // p = 3.675 would need input frame 4, which has not arrived. The position is therefore kept
  // relative to the next block: 3.675 - 4 = -0.325.
  EXPECT_NEAR(resampler.position(), -0.325, 1e-9);
  out.clear();
  const int16_t next[2] = {4000, -4000};
  resampler.convert(next, 1, out);
  // Between the carried last frame (3000) and the new first (4000) at 0.675.
  ASSERT_EQ(out.size(), 2u);
  EXPECT_NEAR(out[0], 3675, 1);  // truncated: 3674.99...
  EXPECT_NEAR(out[1], -3675, 1);
  // 176400 is 4 x 44100 and 192000 is 4 x 48000, and they are treated like those base rates: the
  // first passes at 44100 and is resampled for 48000, the second passes at 48000 and is dropped at
  // 44100.
  EXPECT_EQ(rateAction(44100, 44100), RateAction::Pass);
  EXPECT_EQ(rateAction(176400, 44100), RateAction::Pass);
  EXPECT_EQ(rateAction(176400, 48000), RateAction::Resample);
  EXPECT_EQ(rateAction(192000, 48000), RateAction::Pass);
  EXPECT_EQ(rateAction(192000, 44100), RateAction::Drop);
  EXPECT_EQ(rateAction(48000, 44100), RateAction::Drop);
  EXPECT_EQ(rateAction(22050, 48000), RateAction::Drop);
}

TEST(CaptureWaitWindow, StartWithinElevenSecondsIsRefusedAndStopOpensAShortOne) {
  FrameStore frames{logOnlyFailureObserver()};
  auto sound = std::make_unique<AudioSyncRing>();
  CaptureInput capture{frames, *sound};
  ASSERT_TRUE(
      capture.openWaitWindow("Waiting for Chrome to start", 11000, "Chrome start timed out"));
  EXPECT_FALSE(capture.startGlenvix("http://page/")) << "within the 11 s of the previous start";
  EXPECT_TRUE(capture.waitWindowOpen());
  // Stopping a controller that runs opens a 1 s window.
  platform::MessageWindow controller("MORVEXTCHROMECONTROL", "MORVEXTCHROMECONTROL",
                                     [](const platform::IncomingMessage&) { return 0; },
                                     platform::Dispatch::Listener);
  capture.stopGlenvix();
  EXPECT_FALSE(capture.glenvixRunsWithAddress());
  EXPECT_TRUE(capture.waitWindowOpen()) << "stopping opens a 1 s window";
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  EXPECT_FALSE(capture.waitWindowOpen());
  // Without the controller program nothing will close the window: the start
  // fails at once and leaves channel requests free.
  EXPECT_FALSE(capture.startGlenvix("http://page/"));
  EXPECT_FALSE(capture.waitWindowOpen());
}

}  // namespace
