#include "capture/picture_convert.h"

#include <algorithm>
#include <cstring>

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

void buildDirectPicture(const WindowPicture& picture, double timestampMs,
                        std::vector<uint8_t>& message) {
  // Every byte is written below, so a message buffer used before is reused
  // as it is.
  message.resize(kDirectPictureMessageBytes);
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
}

void buildExternalPicture(const WindowPicture& picture, int64_t captureTimeMs,
                          int64_t presentationTimeMs, std::vector<uint8_t>& message) {
  const int width = std::clamp(picture.width, 0, kDirectPictureWidth);
  const int height = std::clamp(picture.height, 0, kDirectPictureHeight);
  const uint32_t stride = externalPictureStride(static_cast<uint32_t>(width));
  message.assign(static_cast<std::size_t>(stride) * (height + 1), 0);
  ExternalPictureHeader header;
  header.captureTimeMs = captureTimeMs;
  header.presentationTimeMs = presentationTimeMs;
  header.width = static_cast<uint16_t>(width);
  header.height = static_cast<uint16_t>(height + 1);
  if (stride >= kExternalHeaderBytes) {
    encodeExternalPictureHeader(header, message.data());
  } else {
    // A window narrower than 8 pixels: its header row is too short to hold
    // the header, so send the header alone (the receiver refuses it).
    message.assign(kExternalHeaderBytes, 0);
    encodeExternalPictureHeader(header, message.data());
    return;
  }
  for (int y = 0; y < height; ++y) {
    uint8_t* target = message.data() + static_cast<std::size_t>(stride) * (y + 1);
    const uint8_t* row = picture.pixels + static_cast<std::size_t>(height - 1 - y) * picture.stride;
    for (int x = 0; x < width; ++x) {
      target[3 * x] = row[4 * x];
      target[3 * x + 1] = row[4 * x + 1];
      target[3 * x + 2] = row[4 * x + 2];
    }
  }
}

}  // namespace capture
