/*
 * Runs one thread that ticks the frame clock for output 1 and two that convert and write the
 * posted pictures of outputs 1 and 2. Posting fills the output's box and raises its flag; that
 * output's encoding thread claims the flag and does the slow work. A box holds a single post, so a
 * newer one replaces one not yet claimed. The stopping flag ends all three loops.
 */
#include "stream/stream_engine.h"

#include <thread>

#include "media/channels.h"
#include "platform/clock.h"
#include "stream/frame_clock.h"
#include "stream/muxer_output.h"
#include "stream/outputs.h"
#include "stream/video_encoder.h"

namespace {

struct PostBox {
  std::atomic<uint8_t> frameReady{0};
  std::atomic<bool> keepPrevious{false};
  std::atomic<int> postedIndex{0};
  std::atomic<int32_t> count{0};
};

// Indexed by output number; posts for output 0 are refused, so its box stays unused.
PostBox postBoxes[3];
std::thread clockThread;
std::thread encodingThreads[2];

void runEncodingThread(int output) {
  PostBox& box = postBoxes[output];
  // Gives the output a picture before any post, so a first post that keeps the previous one has
  // something to show.
  convertCanvas(output, canvasBuffer(output, box.postedIndex));
  while (!engineStopping()) {
    if (box.frameReady.exchange(0, std::memory_order_acquire)) {
      bool keepPrevious = box.keepPrevious;
      int index = box.postedIndex;
      int32_t count = box.count;
      if (!keepPrevious) convertCanvas(output, canvasBuffer(output, index));
      encodeLive(output, count);
      sleepMs(4);
    } else {
      sleepMs(1);
    }
  }
}

bool drawOutputOne(int64_t elapsedMs) {
  int index = canvasWriteIndex(1);
  bool drawn = fetchChannelFrame(1, canvasBuffer(1, index), elapsedMs, canvasLastWidth(1, index),
                                 canvasLastHeight(1, index));
  if (drawn) numberCanvas(1, index);
  return drawn;
}

void postOutputOne(int32_t count, bool keepPrevious) { postFrame(1, count, keepPrevious); }

void runFrameClock() {
  while (!engineStopping()) {
    frameClockTick(frameClockState(), clockMs(), isStarted(1), drawOutputOne, postOutputOne);
    sleepMs(3);
  }
}

// Output 1's picture also goes into the recording while it is open.
void encodeRecording(int count) {
  if (!muxerOutput(kRecordingOutput).open.load()) return;
  // Does not wait: while a start or save holds the recording, this picture is left out of it and
  // the live thread is not held up.
  if (!tryTakeMuxerBusy(kRecordingOutput)) return;
  writeLiveFrame(kRecordingOutput, count);
  releaseMuxerBusy(kRecordingOutput);
}

}  // namespace

void postFrame(int output, int count, bool keepPrevious) {
  if (engineStopping() || output < 1 || output > 2) return;
  PostBox& box = postBoxes[output];
  box.keepPrevious = keepPrevious;
  box.count = count;
  box.postedIndex = takeCanvasForPost(output);
  // Stored last with release order, pairing with the acquire exchange in the encoding thread,
  // which then sees the fields written above.
  box.frameReady.store(1, std::memory_order_release);
}

void encodeLive(int output, int count) {
  if (!isStarted(output)) return;
  if (tryTakeMuxerBusy(output)) {
    // A start or stop that took the flag first wins; it clears started.
    if (isStarted(output)) writeLiveFrame(output, count);
    releaseMuxerBusy(output);
  }
  // Reached even when output 1 was busy, so the recording does not lose a picture for that reason.
  if (output == 1) encodeRecording(count);
}

bool startEngineThreads() {
  if (clockThread.joinable()) return true;
  // Comes before the threads, which use the converters at once; the stopping flag is likewise
  // cleared first, or their loops would end immediately.
  if (!setupConverters()) return false;
  setEngineStopping(false);
  clockThread = std::thread(runFrameClock);
  encodingThreads[0] = std::thread(runEncodingThread, 1);
  encodingThreads[1] = std::thread(runEncodingThread, 2);
  return true;
}

void stopEngineThreads() {
  // Must precede the joins, as the loops end only on this flag.
  setEngineStopping(true);
  if (clockThread.joinable()) clockThread.join();
  for (std::thread& thread : encodingThreads) {
    if (thread.joinable()) thread.join();
  }
}
