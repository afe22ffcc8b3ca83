/*
 * Merges posts under one mutex into a single pending record that a take empties; closing only
 * raises a flag, so a record still pending survives until after open.
 */
#include "stream/frame_post_box.h"

void FramePostBox::post(int32_t count, bool keepPrevious, int canvasIndex) {
  {
    std::lock_guard lock(mutex_);
    // A repeat leaves the index alone: posts (1, false, 2) and (1, true, 3) are taken as count 2,
    // keepPrevious false, index 2.
    if (!keepPrevious) postedIndex_ = canvasIndex;
    keepPrevious_ = keepPrevious_ && keepPrevious;
    count_ += count;
    pending_ = true;
  }
  posted_.notify_one();
}

bool FramePostBox::takeLocked(FramePost& out) {
  if (!pending_) return false;
  pending_ = false;
  out.count = count_;
  out.keepPrevious = keepPrevious_;
  out.canvasIndex = postedIndex_;
  count_ = 0;
  keepPrevious_ = true;
  // A repeat with count 0 is used up here without a result, so waitAndTake goes back to waiting.
  return out.count > 0 || !out.keepPrevious;
}

bool FramePostBox::take(FramePost& out) {
  std::lock_guard lock(mutex_);
  return takeLocked(out);
}

bool FramePostBox::waitAndTake(FramePost& out) {
  std::unique_lock lock(mutex_);
  for (;;) {
    posted_.wait(lock, [this] { return pending_ || closed_; });
    if (closed_) return false;
    if (takeLocked(out)) return true;
  }
}

void FramePostBox::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  posted_.notify_all();
}

void FramePostBox::open() {
  std::lock_guard lock(mutex_);
  closed_ = false;
}

int FramePostBox::postedIndex() const {
  std::lock_guard lock(mutex_);
  return postedIndex_;
}
