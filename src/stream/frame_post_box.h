#pragma once
#include <atomic>
#include <cstdint>

// Hands canvas buffers from the frame clock to an encoding thread. Posts the
// encoder has not taken yet add up: their frame periods are all encoded, and
// a newly drawn picture stays pending until it is taken, even when posts that
// repeat the previous picture follow it.
struct FramePost {
  int32_t count = 0;          // frame periods the picture stands for
  bool keepPrevious = true;   // no new picture: encode the one converted last
  int canvasIndex = 0;        // the buffer holding the new picture
};

class FramePostBox {
 public:
  // Clock side. CANVASINDEX is only used when the post brings a new picture.
  void post(int32_t count, bool keepPrevious, int canvasIndex);
  // Encoder side: false when nothing is pending.
  bool take(FramePost& out);
  // The buffer the latest new picture was posted in.
  int postedIndex() const { return postedIndex_.load(std::memory_order_acquire); }

 private:
  std::atomic<uint8_t> frameReady_{0};
  std::atomic<uint8_t> keepPrevious_{1};  // AND of the pending posts' flags
  std::atomic<int> postedIndex_{0};
  std::atomic<int32_t> count_{0};
};
