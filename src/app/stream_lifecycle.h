#pragma once

class Engine;
class MediaSources;

// The stream engine's start and stop, and the stream settings.
void setEncoderDefaults();
void readStreamConfig();  // StreamConfig.txt of the program folder
void startStreamEngine(Engine& engine);
void stopStreamEngine(Engine& engine, MediaSources& media);  // stops outputs and muxers
void finaliseRecordingOutput(Engine& engine);  // the recording, its temporary file kept
