#include "stream/frame_post_box.h"

void FramePostBox::post(int32_t count, bool keepPrevious, int canvasIndex) {
  // The index goes in before the flag that says a new picture waits, so a
  // taker that sees the flag also sees the buffer.
  if (!keepPrevious) postedIndex_.store(canvasIndex, std::memory_order_release);
  keepPrevious_.fetch_and(keepPrevious ? 1 : 0, std::memory_order_acq_rel);
  count_.fetch_add(count, std::memory_order_acq_rel);
  frameReady_.store(1, std::memory_order_release);
}

bool FramePostBox::take(FramePost& out) {
  if (frameReady_.exchange(0, std::memory_order_acq_rel) == 0) return false;
  out.count = count_.exchange(0, std::memory_order_acq_rel);
  out.keepPrevious = keepPrevious_.exchange(1, std::memory_order_acq_rel) != 0;
  out.canvasIndex = postedIndex_.load(std::memory_order_acquire);
  // A post that was half done when the last one was taken leaves its flag
  // with nothing (or only a picture) behind it.
  return out.count > 0 || !out.keepPrevious;
}
