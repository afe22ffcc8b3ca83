#include "capture/picture_convert.h"

#include <algorithm>
#include <cstring>

#include <tmmintrin.h>

namespace capture {
namespace {

constexpr uint32_t kOpaqueBlack = 0xff000000u;

// One pixel of memory order blue, green, red, unused as red, green, blue,
// alpha (read and written as little-endian 32-bit values).
inline uint32_t rgbaOf(uint32_t bgrx) {
  return ((bgrx >> 16) & 0xffu) | (bgrx & 0xff00u) | ((bgrx & 0xffu) << 16) | kOpaqueBlack;
}

inline void convertPixel(const uint8_t* in, uint8_t* out) {
  uint32_t pixel;
  std::memcpy(&pixel, in, 4);
  pixel = rgbaOf(pixel);
  std::memcpy(out, &pixel, 4);
}

// A fixed count the compiler turns into vector instructions.
constexpr int kPixelsPerRun = 16;
void convertRun(const uint8_t* __restrict in, uint8_t* __restrict out) {
  for (int x = 0; x < kPixelsPerRun; ++x) convertPixel(in + 4 * x, out + 4 * x);
}

void convertRow(const uint8_t* in, uint8_t* out, int pixels) {
  int x = 0;
  for (; x + kPixelsPerRun <= pixels; x += kPixelsPerRun) convertRun(in + 4 * x, out + 4 * x);
  for (; x < pixels; ++x) convertPixel(in + 4 * x, out + 4 * x);
}

void fillBlack(uint8_t* out, int pixels) {
  for (int x = 0; x < pixels; ++x) std::memcpy(out + 4 * x, &kOpaqueBlack, 4);
}

}  // namespace

bool buildDirectPicture(const WindowPicture& picture, double timestampMs,
                        platform::SharedBytes& message) {
  // Every byte is written below, so a message buffer used before is reused
  // as it is.
  if (!message.resize(kDirectPictureMessageBytes)) return false;
  DirectPictureHeader header;
  header.timestamp = timestampMs;
  encodeDirectPictureHeader(header, message.data());
  uint8_t* out = message.data() + kCaptureHeaderBytes;
  const int width = picture.pixels ? std::clamp(picture.width, 0, kDirectPictureWidth) : 0;
  const int height = picture.pixels ? std::clamp(picture.height, 0, kDirectPictureHeight) : 0;
  constexpr std::size_t rowBytes = kDirectPictureWidth * 4;
  for (int y = 0; y < kDirectPictureHeight; ++y) {
    // Message row 0 is the bottom row of the picture.
    uint8_t* target = out + static_cast<std::size_t>(y) * rowBytes;
    const int sourceRow = kDirectPictureHeight - 1 - y;
    const int copied = sourceRow < height ? width : 0;
    if (copied > 0) {
      convertRow(picture.pixels + static_cast<std::size_t>(sourceRow) * picture.stride, target,
                 copied);
    }
    fillBlack(target + 4 * copied, kDirectPictureWidth - copied);
  }
  return true;
}

namespace {

// Four pixels (16 bytes) at a time with one byte shuffle; stops where a
// 16-byte store would pass the row's 3 x WIDTH bytes. The pixels done.
__attribute__((target("ssse3"))) int packPixelsSsse3(const uint8_t* in, uint8_t* out, int width) {
  const __m128i dropFourth = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  int x = 0;
  for (; x + 4 <= width && 3 * x + 16 <= 3 * width; x += 4) {
    const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * x), _mm_shuffle_epi8(pixels, dropFourth));
  }
  return x;
}

// One row of 32-bit blue, green, red, unused pixels as 24-bit blue, green,
// red.
void packRow(const uint8_t* in, uint8_t* out, int width) {
  static const bool shuffle = __builtin_cpu_supports("ssse3");
  int x = shuffle ? packPixelsSsse3(in, out, width) : 0;
  // Without the shuffle: four pixels become three words.
  for (; x + 4 <= width; x += 4) {
    uint32_t p[4];
    std::memcpy(p, in + 4 * x, 16);
    const uint32_t words[3] = {(p[0] & 0xffffffu) | (p[1] << 24),
                               ((p[1] >> 8) & 0xffffu) | (p[2] << 16),
                               ((p[2] >> 16) & 0xffu) | (p[3] << 8)};
    std::memcpy(out + 3 * x, words, 12);
  }
  for (; x < width; ++x) {
    out[3 * x] = in[4 * x];
    out[3 * x + 1] = in[4 * x + 1];
    out[3 * x + 2] = in[4 * x + 2];
  }
}

}  // namespace

bool buildExternalPicture(const WindowPicture& picture, int64_t captureTimeMs,
                          int64_t presentationTimeMs, platform::SharedBytes& message) {
  const int width = std::clamp(picture.width, 0, kDirectPictureWidth);
  const int height = std::clamp(picture.height, 0, kDirectPictureHeight);
  const uint32_t stride = externalPictureStride(static_cast<uint32_t>(width));
  ExternalPictureHeader header;
  header.captureTimeMs = captureTimeMs;
  header.presentationTimeMs = presentationTimeMs;
  header.width = static_cast<uint16_t>(width);
  header.height = static_cast<uint16_t>(height + 1);
  if (stride < kExternalHeaderBytes) {
    // A window narrower than 8 pixels: its header row is too short to hold
    // the header, so send the header alone (the receiver refuses it).
    if (!message.resize(kExternalHeaderBytes)) return false;
    std::memset(message.data(), 0, kExternalHeaderBytes);
    encodeExternalPictureHeader(header, message.data());
    return true;
  }
  // Every byte is written below (pixels, row padding, the header row), so
  // the buffer is not cleared first.
  if (!message.resize(static_cast<std::size_t>(stride) * (height + 1))) return false;
  std::memset(message.data(), 0, stride);
  encodeExternalPictureHeader(header, message.data());
  const std::size_t rowBytes = 3 * static_cast<std::size_t>(width);
  for (int y = 0; y < height; ++y) {
    uint8_t* target = message.data() + static_cast<std::size_t>(stride) * (y + 1);
    const uint8_t* row = picture.pixels + static_cast<std::size_t>(height - 1 - y) * picture.stride;
    packRow(row, target, width);
    std::memset(target + rowBytes, 0, stride - rowBytes);
  }
  return true;
}

}  // namespace capture
