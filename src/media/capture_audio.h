#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// Captured sound on its way into the audio ring: rate adaptation to the
// output sample rate, with a linear 44.1 -> 48 kHz resampler whose position
// and last frame carry from one block to the next. Blocks are converted one
// at a time, in the order they arrived, on one worker thread.

// Linear interpolation of 16-bit stereo frames at 44,100 / 48,000 input
// frames per output frame, continuing where the previous block ended.
class CaptureResampler {
 public:
  // Appends the output frames of one block of N input frames to OUT.
  void convert(const int16_t* input, int frames, std::vector<int16_t>& out);
  void reset();
  double position() const { return position_; }

 private:
  double position_ = 0.0;
  int16_t last_[2] = {0, 0};
};

enum class RateAction { Pass, Resample, Drop };
// What a block of RATECODE becomes at the output rate DEVICERATE.
RateAction rateAction(uint32_t rateCode, int deviceRate);

// Hands a block (timestamp in milliseconds) to the worker; returns at once.
void queueCaptureAudio(uint32_t rateCode, double timestampMs, const uint8_t* pcm,
                       std::size_t bytes);
