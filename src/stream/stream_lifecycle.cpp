#include "stream/stream_lifecycle.h"

#include "dlna/dlna.h"

// Nothing there yet: no encoder, muxer or frame clock is built. Stopping the
// engine still stops DLNA, which it owns at shutdown.
void setEncoderDefaults() {}
void readStreamConfig() {}
void allocateFrameBuffers() {}
void startStreamEngine(platform::WindowHandle) {}
void stopStreamEngine() { dlnaStop(); }
void finaliseRecordingOutput() {}
void stopAndSaveRecording() {}
