#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The copy-data messages that carry captured pictures and sound to the main
// program's three capture sink windows. Every sender (the off-screen browser,
// the web-capture controller, its capture program) and the sinks use these
// layouts; all fields are little-endian.

constexpr const char* kAudioSinkClass = "CHROMEPIPECLIENTTESTAUDIO";
constexpr const char* kAudioSinkTitle = "chromePipeClientTestAudio";
constexpr const char* kDirectPictureSinkClass = "CHROMEPIPECLIENTTESTVIDEO";
constexpr const char* kDirectPictureSinkTitle = "chromePipeClientTestVideo";
constexpr const char* kExternalPictureSinkClass = "CHROMEPIPECLIENTTESTVIDEOCHROME";
constexpr const char* kExternalPictureSinkTitle = "chromePipeClientTestVideoChrome";

constexpr std::size_t kCaptureHeaderBytes = 32;

// Audio block: the 32-byte header, then signed 16-bit stereo PCM.
constexpr uint16_t kAudioBlockVersion = 1;
constexpr uint32_t kAudioKindBrowser = 0;   // 0..2 come from the off-screen browser
constexpr uint32_t kAudioKindExternal = 3;  // from the web-capture controller
struct AudioBlockHeader {
  uint16_t version = kAudioBlockVersion;
  uint16_t zero = 0;
  uint32_t rateCode = 0;  // 44100, 48000, or the byte rates 176400 / 192000
  uint32_t kind = 0;
  uint32_t totalSize = 0;  // the sender's message size (header included)
  double timestamp = 0;    // milliseconds for kinds 0..2, microseconds for kind 3
};
void encodeAudioBlockHeader(const AudioBlockHeader& header, uint8_t* out32);
// No value when fewer than 32 bytes are given.
std::optional<AudioBlockHeader> decodeAudioBlockHeader(const uint8_t* data, std::size_t size);
// A whole block: header (totalSize filled in) followed by the PCM bytes.
std::vector<uint8_t> buildAudioBlock(AudioBlockHeader header, const void* pcm,
                                     std::size_t pcmBytes);

// Direct picture: the header, then 1280 x 720 pixels of red, green, blue,
// alpha, bottom row first.
constexpr int kDirectPictureWidth = 1280;
constexpr int kDirectPictureHeight = 720;
constexpr std::size_t kDirectPictureBytes = 1280u * 720u * 4u;
constexpr std::size_t kDirectPictureMessageBytes = kCaptureHeaderBytes + kDirectPictureBytes;
constexpr uint32_t kDirectPictureMinWidth = 1000;
constexpr uint32_t kDirectPictureMinHeight = 700;
struct DirectPictureHeader {
  uint16_t first = 0;   // must be 0
  uint16_t second = 0;  // must be 0
  uint32_t width = kDirectPictureWidth;
  uint32_t height = kDirectPictureHeight;
  double timestamp = 0;  // milliseconds
};
void encodeDirectPictureHeader(const DirectPictureHeader& header, uint8_t* out32);
std::optional<DirectPictureHeader> decodeDirectPictureHeader(const uint8_t* data,
                                                             std::size_t size);

// External picture (dwData 100): W x H 24-bit blue-green-red pixels, rows
// padded to 4 bytes, bottom row first; the first row carries this header.
constexpr uint32_t kExternalPictureId = 100;
constexpr uint32_t kReadyMessageId = 101;
constexpr std::size_t kExternalHeaderBytes = 24;
struct ExternalPictureHeader {
  int64_t captureTimeMs = 0;       // only logged by the receiver
  int64_t presentationTimeMs = 0;
  uint16_t width = 0;
  uint16_t height = 0;  // the header row included
};
// 3 x width raised to the next multiple of 4.
uint32_t externalPictureStride(uint32_t width);
// Writes the header into the start of the first row (at least 24 bytes).
void encodeExternalPictureHeader(const ExternalPictureHeader& header, uint8_t* firstRow);
// No value when fewer than 24 bytes are given.
std::optional<ExternalPictureHeader> decodeExternalPictureHeader(const uint8_t* data,
                                                                 std::size_t size);

// Ready message (dwData 101): the opened address as 16-bit characters, of
// which the sender sends as many bytes as the address has characters.
std::vector<uint8_t> buildReadyMessage(const std::string& address);

// The main program's window that hears how the off-screen browser's page
// fares (a window of its own: the sinks' messages stay as they are).
constexpr const char* kBrowserStatusClass = "MORVEXT_BROWSER_STATUS";
constexpr const char* kBrowserStatusTitle = "morvext_browser_status";
// Copy-data with this dwData and no bytes: the page's renderer crashed again
// and again, and the browser stopped loading it.
constexpr uint32_t kPageKeptCrashingId = 1;
