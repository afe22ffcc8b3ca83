#include "app/stream_lifecycle.h"

#include "control/engine.h"
#include "media/media_sources.h"
#include "platform/clock.h"
#include "stream/stream_config.h"

void setEncoderDefaults() { setStreamConfigDefaults(); }

void readStreamConfig() { loadStreamConfig(); }

void startStreamEngine(Engine& engine) { engine.start(); }

// The engine's threads are joined, and each output waits for its encoder
// and its readers. DLNA stops after this, with the server.
void stopStreamEngine(Engine& engine, MediaSources& media) {
  engine.stopThreads();
  media.capture().stopGlenvix();
  // Glenvix, a program of its own, says nothing when it has let go of the
  // capture: it gets its fixed time to close.
  sleepMs(250);
  engine.shutdown();
}

void finaliseRecordingOutput(Engine& engine) { engine.recording().finalise(); }
