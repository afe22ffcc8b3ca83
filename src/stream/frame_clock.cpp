/*
 * Paces the live pictures and keeps the canvases they are drawn into. Each tick compares the
 * elapsed frame periods with those already posted, has a picture drawn when one is due, and posts
 * it with the number of periods it stands for. The canvases sit in two static rings, where a drawn
 * buffer is numbered and then posted by advancing the write index.
 */
#include "stream/frame_clock.h"

#include <cstring>

#include "stream/engine_state.h"

namespace {

struct CanvasBuffer {
  uint8_t bytes[kCanvasBufferSize];
  int32_t lastWidth = 0;   // clock thread only
  int32_t lastHeight = 0;
  std::atomic<int64_t> frameNumber{0};
  std::atomic<int64_t> picturePts{-1};
};

struct CanvasSet {
  CanvasBuffer buffers[kCanvasBuffersPerSet];
  std::atomic<int> writeIndex{0};
};

// Set A feeds output 1, set B output 2. Static: allocated once, never freed,
// so a reader of latestCanvas can never see a released buffer.
CanvasSet canvasSets[2];
// Numbers every drawn canvas; starts at 1 so a drawn canvas is always newer
// than the zeroed ones.
std::atomic<int64_t> compositionCounter{1};
FrameClockState engineClock;

// Any output other than 2 gets the first set.
CanvasSet& canvasSetOf(int output) { return canvasSets[output == 2 ? 1 : 0]; }

}  // namespace

// Resets the static buffers; the composition counter runs on, so canvases drawn afterwards are
// still newer than any number a reader remembers.
void allocateCanvasBuffers() {
  for (CanvasSet& set : canvasSets) {
    for (CanvasBuffer& buffer : set.buffers) {
      clearCanvas(buffer.bytes);
      buffer.lastWidth = 0;
      buffer.lastHeight = 0;
      buffer.frameNumber.store(0);
      buffer.picturePts.store(-1);
    }
    set.writeIndex.store(0);
  }
}

uint8_t* canvasBuffer(int output, int index) {
  if (index < 0 || index >= kCanvasBuffersPerSet) return nullptr;
  return canvasSetOf(output).buffers[index].bytes;
}

int canvasWriteIndex(int output) { return canvasSetOf(output).writeIndex.load(); }

// INDEX is not checked here or in canvasLastHeight and numberCanvas: it must be 0 to 3.
int32_t& canvasLastWidth(int output, int index) {
  return canvasSetOf(output).buffers[index].lastWidth;
}

int32_t& canvasLastHeight(int output, int index) {
  return canvasSetOf(output).buffers[index].lastHeight;
}

void numberCanvas(int output, int index) {
  canvasSetOf(output).buffers[index].frameNumber.store(compositionCounter.fetch_add(1));
}

int takeCanvasForPost(int output) {
  CanvasSet& set = canvasSetOf(output);
  int index = set.writeIndex.load();
  set.writeIndex.store((index + 1) % kCanvasBuffersPerSet);
  return index;
}

void zeroOutputCanvases(int output) {
  for (CanvasBuffer& buffer : canvasSetOf(output).buffers) {
    clearCanvas(buffer.bytes);
    buffer.picturePts.store(-1);
  }
}

void setCanvasPicturePts(int output, int index, int64_t pts) {
  if (index >= 0 && index < kCanvasBuffersPerSet)
    canvasSetOf(output).buffers[index].picturePts.store(pts);
}

int64_t canvasPicturePts(int output, int index) {
  if (index < 0 || index >= kCanvasBuffersPerSet) return -1;
  return canvasSetOf(output).buffers[index].picturePts.load();
}

// A start of 0 makes the next tick begin a new time line and clear the rest of the state itself.
void restartFrameClock() { engineClock.clockStart.store(0); }

FrameClockState& frameClockState() { return engineClock; }

const uint8_t* latestCanvas(int64_t& lastNumber) {
  if (engineStopping()) return nullptr;
  CanvasSet& set = canvasSets[0];
  // Adding 3 instead of subtracting 1 avoids a negative index: write index 0 gives buffer 3.
  int index = (set.writeIndex.load() + kCanvasBuffersPerSet - 1) % kCanvasBuffersPerSet;
  CanvasBuffer& buffer = set.buffers[index];
  int64_t number = buffer.frameNumber.load();
  if (number <= lastNumber) return nullptr;
  lastNumber = number;
  return buffer.bytes;
}

FrameClockTick frameClockTick(FrameClockState& state, int64_t now, bool outputStarted,
                              FrameDrawFn draw, FramePostFn post) {
  FrameClockTick tick;
  int64_t start = state.clockStart.load();
  if (start == 0) {
    state.clockStart.store(now);
    start = now;
    state.picturesSent = 0.0;
    state.newPictureDrawn = false;
  }
  int64_t elapsed = now - start;
  double t = static_cast<double>(elapsed) / kFramePeriodMs;
  // The fraction is cut off, so with 10.6 sent a tick is due from t = 10.0, and a picture can be
  // drawn before it may be posted.
  tick.due = t >= static_cast<double>(static_cast<int64_t>(state.picturesSent));
  if (tick.due && draw(elapsed)) state.newPictureDrawn = true;
  if (!outputStarted || !tick.due) return tick;

  if (state.picturesSent == 0.0) {
    // Periods that passed before the output started are never owed: if it starts at t = 120.4,
    // counting goes on from there and nothing is posted yet.
    state.picturesSent = t;  // the time line starts here
    return tick;
  }
  double d = t - state.picturesSent;
  auto n = static_cast<int32_t>(d);  // toward zero
  if (state.newPictureDrawn) {
    // A new picture may go out half a period early: with 10.6 sent and t = 11.2, d is 0.6 and n
    // becomes 1. Below 0.5 it waits, and newPictureDrawn stays set for a later tick.
    if (n == 0 && d >= 0.5) n = 1;
    if (n <= 0) return tick;
    tick.keepPrevious = false;
    state.newPictureDrawn = false;
  } else {
    // Without a new picture the previous one is repeated only once four whole periods are owed: d
    // = 3.9 posts nothing, d = 4.2 posts 4.
    if (n <= 3) return tick;
    tick.keepPrevious = true;
  }
  tick.posted = true;
  tick.count = n;
  post(n, tick.keepPrevious);
  // Adds the whole periods posted, not t, so the remainder carries over and rounding does not
  // build up into drift.
  state.picturesSent += n;
  return tick;
}
