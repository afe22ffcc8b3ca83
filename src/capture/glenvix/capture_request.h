#pragma once
#include <string>

// What Glenvix is asked to show: an address, optionally followed by a space
// and a four-character suffix "@F?M" that sets the capture rate (F = 3..6:
// 30..60 pictures a second) and the capture mode (M = 0..2; the second
// character may be anything). Either recognised digit cuts the suffix from
// the address; with neither it stays part of it.
struct CaptureRequest {
  std::string address;
  int rate = 60;
  int mode = 0;
};

CaptureRequest parseCaptureRequest(const std::string& commandLine);

// The program's arguments joined by single spaces (the command line as one
// text); empty without arguments.
std::string joinedArguments(int argc, char** argv);
