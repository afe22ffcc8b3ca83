#pragma once
#include <atomic>
#include <cstdint>

#include "media/canvas.h"

// The 60 Hz frame clock: every 3 ms it decides whether a picture is due, has
// the channel of output 1 draw it into the next canvas buffer and posts that
// buffer to the output's encoding thread. Late pictures stand for several
// frame periods so the stream's time line keeps pace with real time.

constexpr double kFramePeriodMs = 16.66666666666666;
constexpr int kCanvasBuffersPerSet = 4;
constexpr int32_t kCanvasBufferSize = kCanvasBytes;  // one I420 canvas

// Paints every canvas buffer black and zeroes its remembered size and number.
void allocateCanvasBuffers();
// The buffer INDEX (0..3) of the set of OUTPUT (1: set A, 2: set B).
uint8_t* canvasBuffer(int output, int index);
// Paints the four canvas buffers of OUTPUT's set black (they then show no
// source picture).
void zeroOutputCanvases(int output);
// The posting side of the four-buffer rotation: the index of the buffer the
// clock drew into last; the clock then draws into the next one.
int takeCanvasForPost(int output);
// The buffer the clock draws into next, the remembered size of the picture
// last drawn into a buffer (clock thread only), and giving a freshly drawn
// buffer the next composition number.
int canvasWriteIndex(int output);
int32_t& canvasLastWidth(int output, int index);
int32_t& canvasLastHeight(int output, int index);
void numberCanvas(int output, int index);
// The pts of the source picture drawn into a buffer last (-1: none, a black
// or cleared canvas), so the encoder can tie the picture's sound to it.
void setCanvasPicturePts(int output, int index, int64_t pts);
int64_t canvasPicturePts(int output, int index);

// Restarts the time line at the next tick (every channel start calls it).
void restartFrameClock();

// The canvas of set A that was posted last, when it is newer than
// LASTNUMBER, which then takes its number; null otherwise or while the
// engine stops. Start with LASTNUMBER 0.
const uint8_t* latestCanvas(int64_t& lastNumber);

// The clock's own state, for the tick arithmetic.
struct FrameClockState {
  std::atomic<int64_t> clockStart{0};  // 0: restart at the next tick
  double picturesSent = 0.0;           // frame periods already given to the stream
  bool newPictureDrawn = false;
};

// What one tick decided.
struct FrameClockTick {
  bool due = false;        // a picture was due and the channel was asked to draw
  bool posted = false;
  int32_t count = 0;       // frame periods the posted picture stands for
  bool keepPrevious = false;
};

// One tick at NOW (ms) over STATE. DRAW is called when a picture is due with
// the elapsed milliseconds and answers whether the canvas changed; POST gets
// the count and keep-previous flag of a posted picture. OUTPUTSTARTED: output
// 1 takes pictures.
using FrameDrawFn = bool (*)(int64_t elapsedMs);
using FramePostFn = void (*)(int32_t count, bool keepPrevious);
FrameClockTick frameClockTick(FrameClockState& state, int64_t now, bool outputStarted,
                              FrameDrawFn draw, FramePostFn post);

// The engine's clock state.
FrameClockState& frameClockState();
