#pragma once
#include <cstddef>
#include <cstdint>

// Baseline JPEG at quality 10 of a top-down RGB picture, compressed into a
// memory buffer that is kept and reused from one picture to the next.
class JpegWriter {
 public:
  JpegWriter() = default;
  ~JpegWriter();
  JpegWriter(const JpegWriter&) = delete;
  JpegWriter& operator=(const JpegWriter&) = delete;

  // RGB holds HEIGHT rows of WIDTH x 3 bytes, top row first. False when the
  // compressor failed (then bytes() is empty).
  bool encode(const uint8_t* rgb, int width, int height);
  const uint8_t* bytes() const { return buffer_; }
  std::size_t size() const { return size_; }

 private:
  unsigned char* buffer_ = nullptr;
  unsigned long capacity_ = 0;
  std::size_t size_ = 0;
  // What the memory destination hands back: buffer_ or a larger new one.
  unsigned char* produced_ = nullptr;
  unsigned long producedSize_ = 0;
};
