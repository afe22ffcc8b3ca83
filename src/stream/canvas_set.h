#pragma once
#include <atomic>
#include <cstdint>

#include "media/canvas.h"

// The four canvas buffers one live output rotates through: the frame clock
// draws into the next buffer while the encoder takes the one posted before,
// and the thumbnails read the one posted last. A buffer is painted black
// when it is first asked for, so the pages of an output that is never
// driven stay untouched.
constexpr int kCanvasBuffersPerSet = 4;
constexpr int32_t kCanvasBufferSize = kCanvasBytes;  // one I420 canvas

class CanvasSet {
 public:
  CanvasSet();
  CanvasSet(const CanvasSet&) = delete;
  CanvasSet& operator=(const CanvasSet&) = delete;

  // Zeroes every buffer, its remembered size and number, and the rotation.
  void reset();
  // Zeroes the pictures only (they then show no source picture).
  void zero();
  // Buffer INDEX (0..3), painted black first when it was never painted;
  // null for another index.
  uint8_t* buffer(int index);
  // Buffer INDEX once it was painted or drawn; null before, and for another
  // index.
  const uint8_t* paintedBuffer(int index) const;
  // The buffer the clock draws into next.
  int writeIndex() const { return writeIndex_.load(); }
  // The remembered size of the picture last drawn into buffer INDEX (clock
  // thread only; INDEX is taken modulo the set).
  int32_t& lastWidth(int index);
  int32_t& lastHeight(int index);
  // Gives a freshly drawn buffer the next composition number.
  void number(int index);
  // The posting side of the rotation: the buffer drawn last; the clock then
  // draws into the next one.
  int takeForPost();
  // The pts of the source picture drawn into a buffer last (-1: none).
  void setPicturePts(int index, int64_t pts);
  int64_t picturePts(int index) const;
  // The buffer posted last when its number is newer than LASTNUMBER, which
  // then takes it; null otherwise. Start with LASTNUMBER 0.
  const uint8_t* latest(int64_t& lastNumber);

 private:
  struct Buffer {
    uint8_t bytes[kCanvasBufferSize];
    std::atomic<bool> painted{false};
    int32_t lastWidth = 0;
    int32_t lastHeight = 0;
    std::atomic<int64_t> frameNumber{0};
    std::atomic<int64_t> picturePts{-1};
  };
  static int bounded(int index);

  Buffer buffers_[kCanvasBuffersPerSet];
  std::atomic<int> writeIndex_{0};
  // Starts at 1 so a drawn canvas is always newer than the zeroed ones.
  std::atomic<int64_t> nextNumber_{1};
};
