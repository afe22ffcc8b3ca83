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

void setEncoderDefaults() { setStreamConfigDefaults(); }

void readStreamConfig() { loadStreamConfig(); }

void allocateFrameBuffers() { allocateCanvasBuffers(); }

void startStreamEngine(platform::WindowHandle) { startEngineThreads(); }

void stopStreamEngine() {
  setEngineStopping(true);
  sleepMs(250);
  stopEngineThreads();
  stopGlenvix();
  sleepMs(250);
  stopOutput(1);
  stopOutput(2);
  sleepMs(250);
  for (int output = 0; output < kMuxerOutputs; ++output) {
    takeMuxerBusy(output);
    closeOutput(output);
    releaseMuxerBusy(output);
  }
  clearOutputsStarted();
  sleepMs(250);
  dlnaStop();
  sleepMs(250);
  // The canvas buffers are static and stay: a late reader of latestCanvas
  // never sees released memory.
}

void finaliseRecordingOutput() {
  takeMuxerBusy(kRecordingOutput);
  closeOutput(kRecordingOutput);
  releaseMuxerBusy(kRecordingOutput);
}
