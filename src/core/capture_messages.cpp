/*
 * Turns capture message headers into bytes and back, field by field at fixed offsets, so that
 * struct padding never enters the layout. The encoders zero the header first, which sends the gaps
 * between fields as zeros. The decoders check just the pointer and the size; judging the field
 * values is left to their callers. The two build functions make whole messages.
 */
#include "core/capture_messages.h"

#include <cstring>

namespace {

// The type of the field decides how many bytes are written, so changing a struct member's type
// changes the message layout.
template <typename T>
void put(uint8_t* at, T value) {
  // The programs run on little-endian x86-64; the layout is little-endian.
  std::memcpy(at, &value, sizeof value);
}

// T must match the type the encoder put at this offset. Copying avoids an unaligned read, as the
// data may start at any address.
template <typename T>
T get(const uint8_t* at) {
  T value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

}  // namespace

// OUT32 must have room for 32 bytes. Bytes 12 to 15 and 20 to 23 belong to no field and stay zero.
void encodeAudioBlockHeader(const AudioBlockHeader& header, uint8_t* out32) {
  std::memset(out32, 0, kCaptureHeaderBytes);
  put(out32 + 0, header.version);
  put(out32 + 2, header.zero);
  put(out32 + 4, header.rateCode);
  put(out32 + 8, header.kind);
  put(out32 + 16, header.totalSize);
  put(out32 + 24, header.timestamp);
}

std::optional<AudioBlockHeader> decodeAudioBlockHeader(const uint8_t* data, std::size_t size) {
  if (data == nullptr || size < kCaptureHeaderBytes) return std::nullopt;
  AudioBlockHeader header;
  header.version = get<uint16_t>(data + 0);
  header.zero = get<uint16_t>(data + 2);
  header.rateCode = get<uint32_t>(data + 4);
  header.kind = get<uint32_t>(data + 8);
  header.totalSize = get<uint32_t>(data + 16);
  header.timestamp = get<double>(data + 24);
  return header;
}

std::vector<uint8_t> buildAudioBlock(AudioBlockHeader header, const void* pcm,
                                     std::size_t pcmBytes) {
  std::vector<uint8_t> block(kCaptureHeaderBytes + pcmBytes);
  // Replaces whatever totalSize the caller set: 1,920 bytes of PCM give 1,952. The header is a
  // copy, so the caller's own is unchanged.
  header.totalSize = static_cast<uint32_t>(block.size());
  encodeAudioBlockHeader(header, block.data());
  // PCM may be null when there are no bytes; memcpy must not be given a null pointer even for a
  // length of 0.
  if (pcmBytes > 0) std::memcpy(block.data() + kCaptureHeaderBytes, pcm, pcmBytes);
  return block;
}

void encodeDirectPictureHeader(const DirectPictureHeader& header, uint8_t* out32) {
  std::memset(out32, 0, kCaptureHeaderBytes);
  put(out32 + 0, header.first);
  put(out32 + 2, header.second);
  put(out32 + 12, header.width);
  put(out32 + 16, header.height);
  put(out32 + 24, header.timestamp);
}

// Succeeds also when first or second is not 0 or the size is below the minimum; the caller has to
// test these.
std::optional<DirectPictureHeader> decodeDirectPictureHeader(const uint8_t* data,
                                                             std::size_t size) {
  if (data == nullptr || size < kCaptureHeaderBytes) return std::nullopt;
  DirectPictureHeader header;
  header.first = get<uint16_t>(data + 0);
  header.second = get<uint16_t>(data + 2);
  header.width = get<uint32_t>(data + 12);
  header.height = get<uint32_t>(data + 16);
  header.timestamp = get<double>(data + 24);
  return header;
}

// Adding 3 and clearing the two low bits rounds up: width 5 gives 15, then 18, then 16, while
// width 4 stays at 12.
uint32_t externalPictureStride(uint32_t width) { return (width * 3 + 3) & ~3u; }

// Overwrites the first 24 bytes, the place of 8 pixels, so the row needs a width of at least 7,
// whose stride is 24.
void encodeExternalPictureHeader(const ExternalPictureHeader& header, uint8_t* firstRow) {
  std::memset(firstRow, 0, kExternalHeaderBytes);
  put(firstRow + 0, header.captureTimeMs);
  put(firstRow + 8, header.presentationTimeMs);
  put(firstRow + 20, header.width);
  put(firstRow + 22, header.height);
}

std::optional<ExternalPictureHeader> decodeExternalPictureHeader(const uint8_t* data,
                                                                 std::size_t size) {
  if (data == nullptr || size < kExternalHeaderBytes) return std::nullopt;
  ExternalPictureHeader header;
  header.captureTimeMs = get<int64_t>(data + 0);
  header.presentationTimeMs = get<int64_t>(data + 8);
  header.width = get<uint16_t>(data + 20);
  header.height = get<uint16_t>(data + 22);
  return header;
}

std::vector<uint8_t> buildReadyMessage(const std::string& address) {
  // Widened in full, then cut to half: "abcd" becomes 8 bytes, of which a, 0, b, 0 remain.
  std::vector<uint8_t> wide(address.size() * 2);
  for (std::size_t i = 0; i < address.size(); ++i) {
    wide[2 * i] = static_cast<uint8_t>(address[i]);
    wide[2 * i + 1] = 0;
  }
  wide.resize(address.size());  // cbData is the character count
  return wide;
}
