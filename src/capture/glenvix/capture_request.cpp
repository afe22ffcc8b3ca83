/*
 * Splits the command line into an address and an optional suffix for rate and mode, leaving the
 * defaults where a digit is not recognised.
 */
#include "capture/glenvix/capture_request.h"

CaptureRequest parseCaptureRequest(const std::string& commandLine) {
  CaptureRequest request;
  request.address = commandLine;
  constexpr std::size_t kSuffixWithSpace = 5;  // " @F?M"
  const std::size_t size = commandLine.size();
  // The length is tested first, so the indexes counted from the end stay inside the text.
  if (size < kSuffixWithSpace || commandLine[size - 5] != ' ' || commandLine[size - 4] != '@') {
    return request;
  }
  const char rateDigit = commandLine[size - 3];
  const char modeDigit = commandLine[size - 1];
  bool recognised = false;
  if (rateDigit >= '3' && rateDigit <= '6') {
    request.rate = (rateDigit - '0') * 10;
    recognised = true;
  }
  if (modeDigit >= '0' && modeDigit <= '2') {
    request.mode = modeDigit - '0';
    recognised = true;
  }
  // "page @3x2" gives "page", rate 30, mode 2; "page @9x1" keeps rate 60 and sets mode 1.
  if (recognised) request.address.resize(size - kSuffixWithSpace);
  return request;
}

// Skips the program's name. Joining lets a suffix given as its own argument be recognised.
std::string joinedArguments(int argc, char** argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += argv[i];
  }
  return line;
}
