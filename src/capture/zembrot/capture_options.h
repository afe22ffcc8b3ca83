#pragma once
#include <cstdint>
#include <optional>
#include <string>

// Zembrot's command line: "PID RATE MODE".
//   PID   the browser's process (its window is the one captured)
//   RATE  pictures a second, 1 to 60
//   MODE  0: the window with the frame the window manager puts round it
//         1: the window's own area (the page)
//         2: the window's own area with the mouse pointer drawn in
//            (what Morvext asks for: the TV shows where the pointer is)
struct CaptureOptions {
  uint32_t pid = 0;
  int rate = 60;
  int mode = 2;
};

constexpr int kModeWithFrame = 0;
constexpr int kModeClientArea = 1;
constexpr int kModeClientAreaWithPointer = 2;

// No value (and a reason in *error) for a malformed command line.
std::optional<CaptureOptions> parseCaptureOptions(int argc, const char* const* argv,
                                                  std::string* error);
