/*
 * Rotates one output's pictures through a fixed ring, sharing indexes, numbers and flags as
 * atomics instead of taking a lock. A picture is drawn into the buffer at the write index,
 * numbered, then posted by moving the index on; latest() looks one place behind that index.
 */
#include "stream/canvas_set.h"

#include <atomic>
#include <cstring>


CanvasSet::CanvasSet() = default;

int CanvasSet::bounded(int index) {
  // The second modulo brings negatives into range: -1 % 4 is -1, plus 4 is 3.
  return ((index % kCanvasBuffersPerSet) + kCanvasBuffersPerSet) % kCanvasBuffersPerSet;
}

void CanvasSet::reset() {
  for (Buffer& buffer : buffers_) {
    clearCanvas(buffer.bytes);
    buffer.painted.store(true);
    buffer.lastWidth = 0;
    buffer.lastHeight = 0;
    buffer.frameNumber.store(0);
    buffer.picturePts.store(-1);
  }
  writeIndex_.store(0);
}

// Frame numbers and rotation stay, so a reader that already has the last number is not handed the
// blackened picture as a new one.
void CanvasSet::zero() {
  for (Buffer& buffer : buffers_) {
    clearCanvas(buffer.bytes);
    buffer.painted.store(true);
    buffer.picturePts.store(-1);
  }
}

uint8_t* CanvasSet::buffer(int index) {
  if (index < 0 || index >= kCanvasBuffersPerSet) return nullptr;
  Buffer& buffer = buffers_[index];
  if (!buffer.painted.load(std::memory_order_acquire)) {
    clearCanvas(buffer.bytes);
    // The release pairs with the acquire in paintedBuffer(): whoever sees the flag set also sees
    // the black bytes.
    buffer.painted.store(true, std::memory_order_release);
  }
  return buffer.bytes;
}

const uint8_t* CanvasSet::paintedBuffer(int index) const {
  if (index < 0 || index >= kCanvasBuffersPerSet) return nullptr;
  const Buffer& buffer = buffers_[index];
  return buffer.painted.load(std::memory_order_acquire) ? buffer.bytes : nullptr;
}

int32_t& CanvasSet::lastWidth(int index) { return buffers_[bounded(index)].lastWidth; }
int32_t& CanvasSet::lastHeight(int index) { return buffers_[bounded(index)].lastHeight; }

void CanvasSet::number(int index) {
  buffers_[bounded(index)].frameNumber.store(nextNumber_.fetch_add(1));
}

int CanvasSet::takeForPost() {
  const int index = writeIndex_.load();
  writeIndex_.store((index + 1) % kCanvasBuffersPerSet);
  return index;
}

void CanvasSet::setPicturePts(int index, int64_t pts) {
  if (index >= 0 && index < kCanvasBuffersPerSet) buffers_[index].picturePts.store(pts);
}

int64_t CanvasSet::picturePts(int index) const {
  if (index < 0 || index >= kCanvasBuffersPerSet) return -1;
  return buffers_[index].picturePts.load();
}

const uint8_t* CanvasSet::latest(int64_t& lastNumber) {
  // With the write index at 0 this is buffer 3. Before any drawing its number is 0, which is not
  // newer than a reader's starting 0, so the result is null.
  const int index = bounded(writeIndex_.load() - 1);
  Buffer& buffer = buffers_[index];
  const int64_t number = buffer.frameNumber.load();
  if (number <= lastNumber) return nullptr;
  lastNumber = number;
  return buffer.bytes;
}
