/*
 * Plays a page's pictures and sound into the capture input from a thread of its own, which runs
 * from construction until the destructor sets stopping_ and joins it. About once a millisecond the
 * thread hands over whatever has come due. Both streams count from one start time and ask the same
 * inFlash, which keeps flash and beep together.
 */
#include "synthetic_web_page.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "core/capture_messages.h"
#include "media/media_sources.h"
#include "pipeline_run.h"
#include "platform/clock.h"
#include "platform/message_window.h"

namespace {

constexpr double kFramePeriodMs = 1000.0 / 60.0;
constexpr int kSampleRate = 48000;
constexpr int kBlockFrames = 480;  // 10 ms
constexpr double kBlockMs = 1000.0 * kBlockFrames / kSampleRate;
constexpr double kFlashMs = 100.0;

// Whether the page's moment AT (ms since it started) is in a flash.
bool inFlash(double at) { return at >= 1000.0 && std::fmod(at, 1000.0) < kFlashMs; }

platform::IncomingMessage picture(uint8_t level) {
  platform::IncomingMessage message;
  message.message = platform::kMsgCopyData;
  message.data.assign(kDirectPictureMessageBytes, level);
  return message;
}

}  // namespace

SyntheticWebPage::SyntheticWebPage() : thread_([this] { run(); }) {}

SyntheticWebPage::~SyntheticWebPage() {
  stopping_ = true;
  thread_.join();
}

void SyntheticWebPage::run() {
  platform::IncomingMessage white = picture(255);
  platform::IncomingMessage black = picture(0);
  std::vector<int16_t> pcm(2 * kBlockFrames);
  const double start = std::ceil(preciseClockMs());
  long frame = 0;
  long block = 0;
  while (!stopping_) {
    const double now = preciseClockMs();
    // Due times come from the frame number, not from adding up sleeps, so lateness does not build
    // up: after a 50 ms stall about three overdue pictures follow at once, each with its own
    // stamp.
    for (; start + frame * kFramePeriodMs <= now; ++frame) {
      const double at = frame * kFramePeriodMs;
      platform::IncomingMessage& message = inFlash(at) ? white : black;
      encodeDirectPictureHeader({0, 0, kDirectPictureWidth, kDirectPictureHeight, start + at},
                                message.data.data());
      pipelineMedia().capture().handleDirectPictureMessage(message);
    }
    // A block is due only when its last sample has passed: block 0 is stamped start but goes out
    // from start + 10 ms.
    for (; start + (block + 1) * kBlockMs <= now; ++block) {
      const double first = block * kBlockMs;
      for (int i = 0; i < kBlockFrames; ++i) {
        const double at = first + 1000.0 * i / kSampleRate;
        const double value =
            inFlash(at) ? 0.8 * 32767.0 * std::sin(2.0 * M_PI * 1000.0 * at / 1000.0) : 0.0;
        pcm[2 * i] = pcm[2 * i + 1] = static_cast<int16_t>(value);
      }
      AudioBlockHeader header;
      header.rateCode = kSampleRate;
      header.kind = kAudioKindBrowser;
      header.timestamp = start + first;
      platform::IncomingMessage message;
      message.message = platform::kMsgCopyData;
      // The size is in bytes: 960 samples of 2 bytes make 1920.
      message.data = buildAudioBlock(header, pcm.data(), pcm.size() * 2);
      pipelineMedia().capture().handleAudioSinkMessage(message);
    }
    sleepMs(1);
  }
}
