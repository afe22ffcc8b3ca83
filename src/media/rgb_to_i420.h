#pragma once
#include <cstddef>
#include <cstdint>

struct SwsContext;

// Converts captured RGB pictures (the layout codes of media/canvas.h: RGB,
// BGR, RGBA) into packed I420 at the same size, BT.709 limited range: RGBA
// of even sizes (the captured pages) with a SIMD converter of its own, the
// rest with the scaler's SIMD paths. One converter per writer thread; it keeps its
// context from one picture to the next while size and layout stay.
class RgbToI420 {
 public:
  RgbToI420() = default;
  ~RgbToI420();
  RgbToI420(const RgbToI420&) = delete;
  RgbToI420& operator=(const RgbToI420&) = delete;

  // SOURCE: HEIGHT rows of STRIDE bytes, bottom row first when BOTTOMUP.
  // TARGET holds i420Bytes(WIDTH, HEIGHT). False for an unknown layout, a
  // stride too small for the width, or a converter that cannot be made.
  bool convert(const uint8_t* source, size_t stride, bool bottomUp, int layout, int width,
               int height, uint8_t* target);

 private:
  SwsContext* context_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  int layout_ = -1;
};
