/*
 * Carries pictures from the frame clock to the muxers on three threads. The clock thread ticks
 * with 3 ms sleeps between and, through two callbacks, draws output 1's canvas and posts it. One
 * encoding thread each for outputs 1 and 2 takes posts from its box and hands them to encodeLive.
 * The engine's stopping flag ends all three loops.
 */
#include "control/stream_engine.h"

#include <thread>

#include "control/channels.h"
#include "control/outputs.h"
#include "platform/clock.h"
#include "platform/thread_scheduling.h"
#include "stream/engine_state.h"
#include "stream/frame_clock.h"
#include "stream/frame_post_box.h"
#include "stream/muxer_output.h"
#include "stream/video_encoder.h"

namespace {

// Indexed by output number; entry 0 stays idle because postFrame turns output 0 away.
FramePostBox postBoxes[3];
std::thread clockThread;
std::thread encodingThreads[2];

void runEncodingThread(int output) {
  platform::useBatchScheduling();
  FramePostBox& box = postBoxes[output];
  takeCanvas(output, canvasBuffer(output, box.postedIndex()));
  while (!engineStopping()) {
    FramePost post;
    if (box.take(post)) {
      if (!post.keepPrevious) takeCanvas(output, canvasBuffer(output, post.canvasIndex));
      // A repeat passes -1 instead of the canvas's time, so it does not count as a new source
      // picture.
      const int64_t picturePts =
          post.keepPrevious ? -1 : canvasPicturePts(output, post.canvasIndex);
      if (post.count > 0) encodeLive(output, post.count, picturePts);
      sleepMs(4);
    } else {
      sleepMs(1);
    }
  }
}

bool drawOutputOne(int64_t elapsedMs) {
  int index = canvasWriteIndex(1);
  int64_t picturePts = -1;
  bool drawn = fetchChannelFrame(1, canvasBuffer(1, index), elapsedMs, canvasLastWidth(1, index),
                                 canvasLastHeight(1, index), &picturePts);
  // When nothing was drawn, the buffer keeps its old number and time.
  if (drawn) {
    numberCanvas(1, index);
    setCanvasPicturePts(1, index, picturePts);
  }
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
void encodeRecording(int count, int64_t picturePts) {
  if (!muxerOutput(kRecordingOutput).open.load()) return;
  // A busy recording muxer costs this picture; the encoding thread goes on.
  if (!tryTakeMuxerBusy(kRecordingOutput)) return;
  writeLiveFrame(kRecordingOutput, count, picturePts);
  releaseMuxerBusy(kRecordingOutput);
}

}  // namespace

void postFrame(int output, int count, bool keepPrevious) {
  if (engineStopping() || output < 1 || output > 2) return;
  postBoxes[output].post(count, keepPrevious, takeCanvasForPost(output));
}

void encodeLive(int output, int count, int64_t picturePts) {
  if (!isStarted(output)) return;
  // If the flag is held, this output misses the picture, but output 1's recording below may still
  // get it.
  if (tryTakeMuxerBusy(output)) {
    // A start or stop that took the flag first wins; it clears started.
    if (isStarted(output)) writeLiveFrame(output, count, picturePts);
    releaseMuxerBusy(output);
  }
  if (output == 1) encodeRecording(count, picturePts);
}

bool startEngineThreads() {
  if (clockThread.joinable()) return true;
  // Cleared before the threads exist, or their loops would end at once.
  setEngineStopping(false);
  clockThread = std::thread(runFrameClock);
  encodingThreads[0] = std::thread(runEncodingThread, 1);
  encodingThreads[1] = std::thread(runEncodingThread, 2);
  return true;
}

void stopEngineThreads() {
  setEngineStopping(true);
  if (clockThread.joinable()) clockThread.join();
  for (std::thread& thread : encodingThreads) {
    if (thread.joinable()) thread.join();
  }
}
