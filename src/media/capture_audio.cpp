/*
 * Takes captured sound blocks from any thread, brings them to the output rate and pushes them into
 * the current sound ring. Callers only copy a block into a bounded queue; one worker takes the
 * blocks out in order, so the resampler's carried state needs no lock. The mutex guards the queue
 * and the busy and closing flags, and is not held while a block is converted.
 */
#include "media/capture_audio.h"

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "core/server_context.h"
#include "media/audio_sync_ring.h"
#include "media/canvas.h"
#include "media/frame_store.h"

namespace {

constexpr double kInputStep = 44100.0 / 48000.0;  // 0.91875
// About four seconds of 20 ms blocks; a stalled ring drops the oldest.
constexpr std::size_t kMaxQueuedBlocks = 200;

int16_t truncated(double value) {
  if (value >= 32767.0) return 32767;
  if (value <= -32768.0) return -32768;
  return static_cast<int16_t>(value);
}

}  // namespace

// The position counts input frames from this block's first frame; a negative one lies between the
// previous block's last frame (at -1) and input[0]. A block of 441 frames from position 0 gives
// 479 output frames and leaves 479 * 0.91875 - 441 = -0.91875, so the next block's first output
// frame blends last_ with input[0].
void CaptureResampler::convert(const int16_t* input, int frames, std::vector<int16_t>& out) {
  if (frames <= 0) return;
  double p = position_;
  while (p < 0.0) {
    for (int c = 0; c < 2; ++c) {
      out.push_back(truncated(input[c] * (p + 1.0) + last_[c] * (-p)));
    }
    p += kInputStep;
  }
  // Stops before the last frame, which has no right neighbour yet; it is kept in last_ for the
  // next block.
  while (p < frames - 1) {
    const int i = static_cast<int>(p);
    const double f = p - i;
    for (int c = 0; c < 2; ++c) {
      out.push_back(truncated(input[2 * (i + 1) + c] * f + input[2 * i + c] * (1.0 - f)));
    }
    p += kInputStep;
  }
  position_ = p - frames;
  last_[0] = input[2 * (frames - 1)];
  last_[1] = input[2 * (frames - 1) + 1];
}

void CaptureResampler::reset() {
  position_ = 0.0;
  last_[0] = last_[1] = 0;
}

// 176400 is treated like 44100 and 192000 like 48000. Resampling only goes up, so a 48000 block is
// dropped when the device runs at 44100.
RateAction rateAction(uint32_t rateCode, int deviceRate) {
  if (rateCode == static_cast<uint32_t>(deviceRate)) return RateAction::Pass;
  if (rateCode == 176400 && deviceRate == 44100) return RateAction::Pass;
  if (rateCode == 176400 && deviceRate == 48000) return RateAction::Resample;
  if (rateCode == 192000 && deviceRate == 48000) return RateAction::Pass;
  if (rateCode == 44100 && deviceRate == 48000) return RateAction::Resample;
  return RateAction::Drop;
}

CaptureAudio::CaptureAudio(FrameStore& frames, AudioSyncRing& sound)
    : frames_(frames), sound_(&sound), thread_([this] { run(); }) {}

CaptureAudio::~CaptureAudio() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
    queue_.clear();
  }
  wake_.notify_all();
  thread_.join();
}

void CaptureAudio::queue(uint32_t rateCode, double timestampMs, const uint8_t* pcm,
                         std::size_t bytes) {
  Block block;
  block.rateCode = rateCode;
  block.timestampMs = timestampMs;
  // Cuts the block to whole stereo frames of 4 bytes: 4099 bytes become 4096.
  block.pcm.assign(pcm, pcm + (bytes & ~static_cast<std::size_t>(3)));
  {
    std::lock_guard lock(mutex_);
    if (queue_.size() >= kMaxQueuedBlocks) queue_.pop_front();
    queue_.push_back(std::move(block));
  }
  wake_.notify_all();
}

void CaptureAudio::drain() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return (queue_.empty() && !busy_) || closing_; });
}

void CaptureAudio::run() {
  for (;;) {
    Block block;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return closing_ || !queue_.empty(); });
      if (closing_) break;
      block = std::move(queue_.front());
      queue_.pop_front();
      // Set under the same lock as the pop; otherwise drain could see an empty queue and return
      // while this block is still being converted.
      busy_ = true;
    }
    convert(block);
    {
      std::lock_guard lock(mutex_);
      busy_ = false;
    }
    idle_.notify_all();
  }
  idle_.notify_all();
}

void CaptureAudio::convert(const Block& block) {
  const int deviceRate = serverContext().audioSampleRate.load();
  const int64_t pts = static_cast<int64_t>(block.timestampMs * 1000.0);
  const auto frames = static_cast<int>(block.pcm.size() / 4);
  switch (rateAction(block.rateCode, deviceRate)) {
    case RateAction::Drop: return;
    case RateAction::Pass:
      push(block.pcm.data(), static_cast<int32_t>(block.pcm.size()), pts,
           static_cast<int64_t>(frames) * 1000000 / deviceRate);
      return;
    case RateAction::Resample: {
      std::vector<int16_t> input(static_cast<std::size_t>(frames) * 2);
      std::memcpy(input.data(), block.pcm.data(), input.size() * 2);
      output_.clear();
      resampler_.convert(input.data(), frames, output_);
      push(reinterpret_cast<const uint8_t*>(output_.data()),
           static_cast<int32_t>(output_.size() * 2), pts,
           static_cast<int64_t>(output_.size() / 2) * 1000000 / deviceRate);
      return;
    }
  }
}

void CaptureAudio::push(const uint8_t* bytes, int32_t length, int64_t pts, int64_t durationUs) {
  if (length <= 0) return;
  // Loaded once, so a setSound in between cannot split a block and its source times between two
  // rings.
  AudioSyncRing& sound = *sound_.load();
  sound.pushAudio(CHANNEL_WEB, bytes, length, pts);
  // The web source's times follow its sound only while its output shows it.
  if (sound.soundKind() != CHANNEL_WEB) return;
  frames_.latchFirstPts(SOURCE_WEB, pts);
  frames_.extendSourceEnd(SOURCE_WEB, pts + durationUs);
}
