#pragma once
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What a media file or address holds, read with libavformat: whether it has
// sound and a moving picture (an attached picture is not one), its tags, and
// its embedded cover art (the attached picture) decoded.

// A picture as RGB24, rows packed, row 0 at the top.
struct RgbPicture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // width * height * 3 bytes
};

struct MediaTags {
  std::string title;
  std::string artist;
  std::string album;
};

struct MediaContents {
  bool opened = false;  // libavformat read the container
  bool hasSound = false;
  bool hasPicture = false;  // a video track that is not cover art
  MediaTags tags;
  std::optional<RgbPicture> cover;
};

// Opens PATH (a file or an address) and reads its tracks, tags and cover
// art; gives up after TIMEOUTMS of reading, or once CANCEL is set.
MediaContents readMediaContents(const std::string& path, int timeoutMs = 5000,
                                const std::atomic<bool>* cancel = nullptr);

// The embedded cover art of PATH alone (nullopt: none, or not decodable).
std::optional<RgbPicture> readCoverArt(const std::string& path);

// Pictures larger than this on either side are not decoded (one of 4096 x
// 4096 takes 48 MB as RGB).
constexpr int kCoverArtSideLimit = 4096;

// Writes PICTURE as a PNG file at PATH (through a partial file moved over
// it, so that an earlier file stays when writing fails); true on success.
bool writePngFile(const RgbPicture& picture, const std::string& path);
