#include "app/stream_lifecycle.h"

#include "control/engine.h"
#include "dlna/dlna.h"
#include "media/capture_input.h"
#include "platform/clock.h"
#include "stream/muxer_output.h"
#include "stream/stream_config.h"

void setEncoderDefaults() { setStreamConfigDefaults(); }

void readStreamConfig() { loadStreamConfig(); }

void startStreamEngine(Engine& engine) { engine.start(); }

// The engine's threads are joined, each output waits for its encoder and
// its readers, and DLNA's stop returns once its thread has ended.
void stopStreamEngine(Engine& engine) {
  engine.stopThreads();
  stopGlenvix();
  // Glenvix, a program of its own, says nothing when it has let go of the
  // capture: it gets its fixed time to close.
  sleepMs(250);
  engine.shutdown();
  dlnaStop();
}

void finaliseRecordingOutput() {
  takeMuxerBusy(kRecordingOutput);
  closeOutput(kRecordingOutput);
  releaseMuxerBusy(kRecordingOutput);
}
