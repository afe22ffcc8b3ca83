#pragma once
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

struct AudioSyncRing;
class FrameStore;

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

// The worker that converts captured sound blocks, one at a time in the order
// they came, into the sound ring of the output that shows the web capture;
// the web source's first and last pts follow the sound the ring takes.
class CaptureAudio {
 public:
  CaptureAudio(FrameStore& frames, AudioSyncRing& sound);
  ~CaptureAudio();  // drops what waits and joins the worker
  CaptureAudio(const CaptureAudio&) = delete;
  CaptureAudio& operator=(const CaptureAudio&) = delete;

  // Hands a block (timestamp in milliseconds) to the worker; returns at once.
  void queue(uint32_t rateCode, double timestampMs, const uint8_t* pcm, std::size_t bytes);
  // Waits until every block handed over so far is converted and in the ring.
  void drain();
  // The ring the sound goes to from the next block on.
  void setSound(AudioSyncRing& sound) { sound_.store(&sound); }

 private:
  struct Block {
    uint32_t rateCode = 0;
    double timestampMs = 0;
    std::vector<uint8_t> pcm;
  };
  void run();
  void convert(const Block& block);
  void push(const uint8_t* bytes, int32_t length, int64_t pts, int64_t durationUs);

  FrameStore& frames_;
  std::atomic<AudioSyncRing*> sound_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<Block> queue_;
  bool busy_ = false;
  bool closing_ = false;
  std::thread thread_;
  // Touched only by the worker.
  CaptureResampler resampler_;
  std::vector<int16_t> output_;
};
