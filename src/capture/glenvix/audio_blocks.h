#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// The PC's sound as kind-3 audio blocks: 16-bit stereo after the 32-byte
// header, a block sent when the next packet would take it past 23,520
// bytes, four buffers used in turn, each block time-stamped with the
// microseconds of its first frame.
constexpr std::size_t kAudioBlockLimitBytes = 23520;

// A float sample x 32767, truncated toward zero and kept inside the 16-bit
// range: a sample beyond full scale stays at full scale instead of wrapping
// round to the other sign (a loud click).
int16_t floatToPcm16(float sample);

// When the frames of a recording were played, on the monotonic clock, from
// when they arrive: a packet cannot have been played later than its arrival
// less its own length, and arrives at most the delivery jitter after that.
// The times run on with the samples and are set again only when they
// would be later than that bound, or more than 40 ms earlier than it.
class PacketTimeline {
 public:
  explicit PacketTimeline(int rate) : rate_(rate) {}
  // The time of the first frame of a packet of FRAMECOUNT frames that
  // arrived at ARRIVEDMS.
  double firstFrameMs(int frameCount, double arrivedMs);

 private:
  int rate_;
  bool started_ = false;
  double nextMs_ = 0;
};

class AudioBlockBuilder {
 public:
  using Send = std::function<void(const std::vector<uint8_t>& block)>;
  AudioBlockBuilder(uint32_t rateCode, Send send);

  // A packet of FRAMECOUNT left/right float frames whose first frame was
  // played at FIRSTFRAMEMICROS on the monotonic clock.
  void addPacket(const float* frames, int frameCount, double firstFrameMicros);
  int64_t blocksSent() const { return sent_; }

 private:
  void finishBlock();
  uint32_t rateCode_;
  Send send_;
  std::array<std::vector<uint8_t>, 4> buffers_;
  std::size_t current_ = 0;
  std::size_t fill_;
  bool started_ = false;
  double blockStartMicros_ = 0;
  int64_t sent_ = 0;
};
