#pragma once
// The WebSocket server running in the test process on a free port, JPEG
// decoding, and pictures published into the web source.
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

// The port the server of this test process listens on.
int serverPort();

// A direct web picture (1280 x 720 RGBA, bottom row first): the upper half
// of the picture TOP, the lower half BOTTOM.
std::vector<uint8_t> directPicture(Rgb top, Rgb bottom);
// An external-capture picture (BGR rows padded to 4 bytes, bottom row
// first) of WIDTH x HEIGHT, upper half TOP, lower half BOTTOM.
std::vector<uint8_t> externalPicture(int width, int height, Rgb top, Rgb bottom);
// Publishes a picture into the web source as the capture sinks do.
void publishWebPicture(const std::vector<uint8_t>& bytes, int width, int height, int layout,
                       int64_t pts);

}  // namespace websocket_test
