#pragma once
// Reading pixels of a 1280 x 720 I420 canvas in tests.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/canvas.h"

namespace canvas_pixels {

struct Pixel {
  uint8_t y, u, v;
  bool operator==(const Pixel&) const = default;
};

// The luma of (x, row) and the chroma of its 2 x 2 block; ROW counts from
// the top of the canvas.
inline Pixel canvasAt(const std::vector<uint8_t>& canvas, int x, int row) {
  const size_t chroma = static_cast<size_t>(row / 2) * kCanvasChromaWidth + static_cast<size_t>(x / 2);
  return {canvas[static_cast<size_t>(row) * kCanvasWidth + static_cast<size_t>(x)],
          canvas[kCanvasLumaBytes + chroma], canvas[kCanvasLumaBytes + kCanvasChromaBytes + chroma]};
}

inline const Pixel kBlack{kBlackLuma, kNeutralChroma, kNeutralChroma};

}  // namespace canvas_pixels

namespace canvas_pixels {

struct Rgb {
  int r, g, b;
};

// A canvas pixel back in RGB, BT.709 limited range as the canvas holds it.
inline Rgb rgbOf(Pixel p) {
  const double y = (p.y - 16) * 255.0 / 219.0;
  const double cb = (p.u - 128) * 255.0 / 224.0;
  const double cr = (p.v - 128) * 255.0 / 224.0;
  auto clamp = [](double v) { return static_cast<int>(v < 0 ? 0 : v > 255 ? 255 : v + 0.5); };
  return {clamp(y + 1.5748 * cr), clamp(y - 0.1873 * cb - 0.4681 * cr), clamp(y + 1.8556 * cb)};
}

inline Rgb rgbAt(const std::vector<uint8_t>& canvas, int x, int row) {
  return rgbOf(canvasAt(canvas, x, row));
}

}  // namespace canvas_pixels
