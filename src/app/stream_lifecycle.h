#pragma once

class Engine;

// What the application core asks of the encoding and stream output.
void setEncoderDefaults();
void readStreamConfig();  // StreamConfig.txt of the program folder
void startStreamEngine(Engine& engine);
void stopStreamEngine(Engine& engine);  // stops outputs, muxers, DLNA
void finaliseRecordingOutput();         // muxer output 0, temporary file kept
