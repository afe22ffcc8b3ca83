#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>

// Hands canvas buffers from the frame clock to an encoding thread. Posts the
// encoder has not taken yet add up: their frame periods are all encoded, and
// a newly drawn picture stays pending until it is taken, even when posts that
// repeat the previous picture follow it. A post wakes the encoder waiting in
// waitAndTake.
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
  // Encoder side: waits until a post is pending and takes it; false once the
  // box is closed (nothing is taken then).
  bool waitAndTake(FramePost& out);
  // Wakes a waiting encoder for good (engine stop); open() makes it usable
  // again.
  void close();
  void open();
  // The buffer the latest new picture was posted in.
  int postedIndex() const;

 private:
  bool takeLocked(FramePost& out);

  mutable std::mutex mutex_;
  std::condition_variable posted_;
  bool pending_ = false;
  bool closed_ = false;
  bool keepPrevious_ = true;  // AND of the pending posts' flags
  int postedIndex_ = 0;
  int32_t count_ = 0;
};
