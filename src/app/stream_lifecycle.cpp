#include "app/stream_lifecycle.h"

#include "control/outputs.h"
#include "control/stream_engine.h"
#include "dlna/dlna.h"
#include "media/capture_input.h"
#include "platform/clock.h"
#include "stream/engine_state.h"
#include "stream/frame_clock.h"
#include "stream/muxer_output.h"
#include "stream/stream_config.h"

namespace {
constexpr int kStreamEndWaitMs = 250;
}  // namespace

void setEncoderDefaults() { setStreamConfigDefaults(); }

void readStreamConfig() { loadStreamConfig(); }

void allocateFrameBuffers() { allocateCanvasBuffers(); }

void startStreamEngine(platform::WindowHandle) { startEngineThreads(); }

// The waits hand over: the engine's threads are joined, each output waits
// for its encoder and its readers (at most 250 ms), and DLNA's stop returns
// once its thread has ended. Only the web-capture controller, a program of
// its own, gets its fixed time to close.
void stopStreamEngine() {
  setEngineStopping(true);
  stopEngineThreads();
  stopGlenvix();
  // Glenvix, a program of its own, says nothing when it has let go of the
  // capture: it gets its fixed time to close.
  sleepMs(250);
  stopOutput(1);
  stopOutput(2);
  waitForLiveStreamsToEnd(kStreamEndWaitMs);
  for (int output = 0; output < kMuxerOutputs; ++output) {
    takeMuxerBusy(output);
    closeOutput(output);
    releaseMuxerBusy(output);
  }
  clearOutputsStarted();
  waitForLiveStreamsToEnd(kStreamEndWaitMs);
  dlnaStop();
  // The canvas buffers are static and stay: a late reader of latestCanvas
  // never sees released memory.
}

void finaliseRecordingOutput() {
  takeMuxerBusy(kRecordingOutput);
  closeOutput(kRecordingOutput);
  releaseMuxerBusy(kRecordingOutput);
}
