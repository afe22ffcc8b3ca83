#pragma once
// Source media for the whole-pipeline runs, made with the ffmpeg program.
#include <string>

// A green picture with a white box moving across it and a steady 440 Hz
// tone: H.264 and AAC in MP4. Empty when ffmpeg failed.
std::string makeMovingToneClip(const std::string& folder, double seconds);

// A picture that turns white and a sound that beeps (1 kHz) for the first
// 0.1 s of every second, together. BACKGROUND is an ffmpeg source filter
// for the picture between the flashes ("color=c=black", "testsrc2").
struct FlashBeepClip {
  std::string name;
  std::string background = "color=c=black";
  int width = 640;
  int height = 360;
  int frameRate = 30;
  double seconds = 8.0;
  // AAC in MP4 (the decoder's priming comes before the first beep), or
  // uncompressed sound in Matroska (none).
  bool pcmSound = false;
};
std::string makeFlashBeepClip(const std::string& folder, const FlashBeepClip& clip);

// A 1280 x 720 picture that shows its own number (0 for the first picture)
// in bars across its top half: a marker bar that is always white, then
// kNumberBits bars for the bits, lowest first; white is 1. A steady 440 Hz
// tone with it.
constexpr int kNumberBits = 10;
constexpr int kNumberBarPitch = 116;  // pixels from one bar's left edge to the next
constexpr int kNumberBarWidth = 100;
constexpr int kNumberBarHeight = 360;
std::string makeNumberedClip(const std::string& folder, int frameRate, double seconds);

// A 1280 x 720 still in BT.709 limited range, tagged so: eight grey steps
// (kGreySteps, 160 pixels wide each) across the top half, and kBarColours
// (each kBarWidth wide) across the bottom half; a 440 Hz tone with it.
constexpr int kGreySteps[8] = {0, 36, 73, 109, 146, 182, 219, 255};
constexpr int kGreyStepWidth = 160;
struct BarColour {
  const char* name;
  int r, g, b;
};
constexpr BarColour kBarColours[6] = {{"red", 255, 0, 0},    {"green", 0, 255, 0},
                                      {"blue", 0, 0, 255},   {"yellow", 255, 255, 0},
                                      {"cyan", 0, 255, 255}, {"magenta", 255, 0, 255}};
constexpr int kBarWidth = 213;
std::string makeRampAndBarsClip(const std::string& folder, double seconds);
