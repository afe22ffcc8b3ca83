/*
 * Turns the three command line arguments into checked capture options, stopping at the first bad
 * one with a message that quotes it. The error pointer may be null.
 */
#include "capture/zembrot/capture_options.h"

#include <charconv>
#include <cstring>

namespace {

template <typename Number>
bool number(const char* text, Number& value) {
  // The whole text must be consumed, so "60x" and an empty argument fail, as does a number too
  // large for the type. A minus sign is refused for the unsigned process id.
  const char* end = text + std::strlen(text);
  const auto [stop, problem] = std::from_chars(text, end, value);
  return problem == std::errc() && stop == end && stop != text;
}

}  // namespace

std::optional<CaptureOptions> parseCaptureOptions(int argc, const char* const* argv,
                                                  std::string* error) {
  // The program's name counts as the first of the four.
  if (argc != 4) {
    if (error) *error = "usage: Zembrot PID RATE MODE";
    return std::nullopt;
  }
  CaptureOptions options;
  if (!number(argv[1], options.pid)) {
    if (error) *error = std::string("not a process id: ") + argv[1];
    return std::nullopt;
  }
  if (!number(argv[2], options.rate) || options.rate < 1 || options.rate > 60) {
    if (error) *error = std::string("the rate must be 1 to 60 pictures a second: ") + argv[2];
    return std::nullopt;
  }
  if (!number(argv[3], options.mode) || options.mode < 0 || options.mode > 2) {
    if (error) *error = std::string("the mode must be 0, 1 or 2: ") + argv[3];
    return std::nullopt;
  }
  return options;
}
