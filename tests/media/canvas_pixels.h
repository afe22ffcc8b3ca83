#pragma once
// Reading pixels of a 1280 x 720 bottom-up BGR canvas in tests.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/canvas.h"

namespace canvas_pixels {

struct Pixel {
  uint8_t b, g, r;
  bool operator==(const Pixel&) const = default;
};

// ROW counts from the bottom of the canvas.
inline Pixel canvasAt(const std::vector<uint8_t>& canvas, int x, int row) {
  const uint8_t* at = &canvas[static_cast<size_t>(row) * kCanvasRowBytes + static_cast<size_t>(x) * 3];
  return {at[0], at[1], at[2]};
}

inline const Pixel kBlack{0, 0, 0};

}  // namespace canvas_pixels
