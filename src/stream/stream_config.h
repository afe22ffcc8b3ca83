#pragma once
#include <cstdint>
#include <string>

// The encoder and pacing settings that StreamConfig.txt tunes.
struct StreamConfig {
  int32_t keyFrameInterval = -1;    // encoder gop size; -1 lets the encoder choose
  int32_t maxBFrames = -1;          // -1 lets the encoder choose
  int32_t macroblockDecision = 2;
  int32_t prerollPictures = 240;    // test-card pictures when an output starts
  int32_t rendererPlayDelayMs = 0;  // wait before the renderer is told to play
};

constexpr const char* kStreamConfigFileName = "StreamConfig.txt";

// The current settings; safe from any thread.
StreamConfig streamConfig();
void setStreamConfig(const StreamConfig& config);

// Sets the five defaults.
void setStreamConfigDefaults();

// Reads StreamConfig.txt of the folder that was the working directory at the
// first call. Ten lines: a label, then a value, for each of the five settings
// in the order above; a value line missing (no file, or the file ends early)
// keeps the current value.
void loadStreamConfig();

// The same from a text, over CONFIG.
StreamConfig applyStreamConfigText(const StreamConfig& config, const std::string& text);

// A value line: leading white space, an optional sign, decimal digits; the
// first other character ends the number; no digits gives 0.
int32_t parseConfigValue(const std::string& line);
