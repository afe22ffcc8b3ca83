#include "capture/picture_convert.h"

#include <algorithm>
#include <cstring>

namespace capture {

void buildDirectPicture(const WindowPicture& picture, double timestampMs,
                        std::vector<uint8_t>& message) {
  message.assign(kDirectPictureMessageBytes, 0);
  DirectPictureHeader header;
  header.timestamp = timestampMs;
  encodeDirectPictureHeader(header, message.data());
  uint8_t* out = message.data() + kCaptureHeaderBytes;
  const int width = std::min(picture.width, kDirectPictureWidth);
  const int height = std::min(picture.height, kDirectPictureHeight);
  constexpr std::size_t rowBytes = kDirectPictureWidth * 4;
  for (int y = 0; y < kDirectPictureHeight; ++y) {
    // Message row 0 is the bottom row of the picture.
    auto* target = reinterpret_cast<uint32_t*>(out + static_cast<std::size_t>(y) * rowBytes);
    const int sourceRow = kDirectPictureHeight - 1 - y;
    if (sourceRow >= height || !picture.pixels) {
      std::fill(target, target + kDirectPictureWidth, 0xff000000u);
      continue;
    }
    const uint8_t* row = picture.pixels + static_cast<std::size_t>(sourceRow) * picture.stride;
    for (int x = 0; x < width; ++x) {
      uint32_t bgrx;
      std::memcpy(&bgrx, row + 4 * x, 4);
      // Memory order blue, green, red becomes red, green, blue, alpha.
      target[x] = ((bgrx >> 16) & 0xffu) | (bgrx & 0xff00u) | ((bgrx & 0xffu) << 16) | 0xff000000u;
    }
    std::fill(target + width, target + kDirectPictureWidth, 0xff000000u);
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
