#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// Baseline JPEG at quality 10 of a top-down I420 picture in BT.709 limited
// range (the canvas's colours), compressed into a memory buffer that is kept
// and reused from one picture to the next. The JPEG holds full-range YCbCr
// as JPEG decoders expect it; the planes go in as they are, without RGB.
class JpegWriter {
 public:
  JpegWriter() = default;
  ~JpegWriter();
  JpegWriter(const JpegWriter&) = delete;
  JpegWriter& operator=(const JpegWriter&) = delete;

  // I420 holds a packed WIDTH x HEIGHT picture (even sizes). False for an
  // odd size or when the compressor failed (then bytes() is empty).
  bool encode(const uint8_t* i420, int width, int height);
  const uint8_t* bytes() const { return buffer_; }
  std::size_t size() const { return size_; }

 private:
  unsigned char* buffer_ = nullptr;
  unsigned long capacity_ = 0;
  std::size_t size_ = 0;
  // What the memory destination hands back: buffer_ or a larger new one.
  unsigned char* produced_ = nullptr;
  unsigned long producedSize_ = 0;
  // The picture in the JPEG's own colours.
  std::vector<uint8_t> fullRange_;
};
