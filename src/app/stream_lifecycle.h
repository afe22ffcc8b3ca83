#pragma once
#include "platform/message_window.h"

// What the application core asks of the encoding and stream output.
void setEncoderDefaults();
void readStreamConfig();                 // StreamConfig.txt of the program folder
void allocateFrameBuffers();             // canvas buffers, engine counters
void startStreamEngine(platform::WindowHandle captureTarget);
class MediaSources;
void stopStreamEngine(MediaSources& media);  // stops outputs, muxers, DLNA, buffers
void finaliseRecordingOutput();          // muxer output 0, temporary file kept
