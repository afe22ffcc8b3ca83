#pragma once
// JPEG pictures as the picture streams send them, decoded to RGB.
#include <cstdint>
#include <optional>
#include <vector>

namespace websocket_test {

struct Rgb {
  int r, g, b;
};

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // top row first
  Rgb at(int x, int y) const;
};

// A whole JPEG (start and end markers included) decoded to RGB, or nothing.
std::optional<Picture> decodeJpeg(const std::vector<uint8_t>& bytes);
// Within TOLERANCE of the colour in each channel (JPEG at quality 10 shifts
// colours a little).
bool near(Rgb actual, Rgb expected, int tolerance = 40);

}  // namespace websocket_test
