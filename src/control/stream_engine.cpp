#include "control/stream_engine.h"

#include <thread>

#include "control/channels.h"
#include "control/outputs.h"
#include "control/tv_remote.h"
#include "control/tv_start.h"
#include "dlna/dlna.h"
#include "dlna/renderer_transport.h"
#include "platform/thread_scheduling.h"
#include "stream/engine_state.h"
#include "stream/frame_clock.h"
#include "stream/frame_post_box.h"
#include "stream/muxer_output.h"
#include "stream/video_encoder.h"

namespace {

FramePostBox postBoxes[3];
FrameClock frameClock;
std::thread encodingThreads[2];

// Sleeps in its post box until the clock posts, and ends when the box is
// closed.
void runEncodingThread(int output) {
  platform::useBatchScheduling();
  FramePostBox& box = postBoxes[output];
  convertCanvas(output, canvasBuffer(output, box.postedIndex()));
  FramePost post;
  while (box.waitAndTake(post)) {
    if (!post.keepPrevious) convertCanvas(output, canvasBuffer(output, post.canvasIndex));
    const int64_t picturePts = post.keepPrevious ? -1 : canvasPicturePts(output, post.canvasIndex);
    if (post.count > 0) encodeLive(output, post.count, picturePts);
  }
}

bool drawOutputOne(int64_t elapsedMs) {
  int index = canvasWriteIndex(1);
  int64_t picturePts = -1;
  bool drawn = fetchChannelFrame(1, canvasBuffer(1, index), elapsedMs, canvasLastWidth(1, index),
                                 canvasLastHeight(1, index), &picturePts);
  if (drawn) {
    numberCanvas(1, index);
    setCanvasPicturePts(1, index, picturePts);
  }
  return drawn;
}

void postOutputOne(int32_t count, bool keepPrevious) { postFrame(1, count, keepPrevious); }

int64_t tickFrameClock(int64_t now) {
  return frameClockTick(frameClockState(), now, isStarted(1), drawOutputOne, postOutputOne)
      .nextDueMs;
}

// Output 1's picture also goes into the recording while it is open.
void encodeRecording(int count, int64_t picturePts) {
  if (!muxerOutput(kRecordingOutput).open.load()) return;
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
  if (tryTakeMuxerBusy(output)) {
    // A start or stop that took the flag first wins; it clears started.
    if (isStarted(output)) writeLiveFrame(output, count, picturePts);
    releaseMuxerBusy(output);
  }
  if (output == 1) encodeRecording(count, picturePts);
}

bool startEngineThreads() {
  if (frameClock.running()) return true;
  if (!setupConverters()) return false;
  setEngineStopping(false);
  // What the TVs do reaches the switcher: the first real read of a stream
  // starts the intro, a TV paused with its remote pauses a file.
  setLiveReadListener(tvStartedReading);
  setTransportChangeListener(rendererTransportChanged);
  for (FramePostBox& box : postBoxes) box.open();
  frameClock.start(tickFrameClock);
  encodingThreads[0] = std::thread(runEncodingThread, 1);
  encodingThreads[1] = std::thread(runEncodingThread, 2);
  return true;
}

void stopEngineThreads() {
  setLiveReadListener(nullptr);
  setTransportChangeListener(nullptr);
  setEngineStopping(true);
  frameClock.stop();
  for (FramePostBox& box : postBoxes) box.close();
  for (std::thread& thread : encodingThreads) {
    if (thread.joinable()) thread.join();
  }
}
