#pragma once
// Helpers of the encoding tests: canvases, the bytes of a ring, and ffprobe
// and ffmpeg run on a written transport stream.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "media/canvas.h"
#include "media/rgb_to_i420.h"
#include "stream/live_stream_ring.h"

namespace stream_test {

struct Bgr {
  uint8_t b, g, r;
};

// A 1280 x 720 bottom-up canvas: the top half of the picture TOP, the bottom
// half BOTTOM (canvas rows 0..359 are the bottom of the picture).
inline std::vector<uint8_t> twoColourCanvas(Bgr top, Bgr bottom) {
  // Top row first, converted as the capture sinks convert.
  std::vector<uint8_t> bgr(1280 * 720 * 3);
  for (int row = 0; row < 720; ++row) {
    Bgr colour = row < 360 ? top : bottom;
    for (int x = 0; x < 1280; ++x) {
      uint8_t* pixel = &bgr[static_cast<std::size_t>((row * 1280 + x) * 3)];
      pixel[0] = colour.b;
      pixel[1] = colour.g;
      pixel[2] = colour.r;
    }
  }
  std::vector<uint8_t> canvas(kCanvasBytes);
  RgbToI420 converter;
  converter.convert(bgr.data(), 1280 * 3, false, kLayoutBGR, 1280, 720, canvas.data());
  return canvas;
}

// Everything of RING's current stream (the test streams are shorter than
// the ring).
inline std::vector<uint8_t> ringBytes(const LiveStreamRing& ring) {
  const LiveRingState state = liveRingState(ring);
  std::vector<uint8_t> bytes;
  for (int64_t at = state.streamStart; at < state.published; ++at) {
    bytes.push_back(ring.data[at % kLiveRingBytes]);
  }
  return bytes;
}

inline void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::string runCommand(const std::string& command) {
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
    pclose(pipe);
  }
  return output;
}

// ffprobe's key=value lines of every stream, one map per stream.
inline std::vector<std::map<std::string, std::string>> probeStreams(const std::string& path) {
  std::string text = runCommand("ffprobe -v error -show_streams -show_format -of default=nw=0 '" +
                                path + "' 2>&1");
  std::vector<std::map<std::string, std::string>> streams;
  std::map<std::string, std::string>* current = nullptr;
  std::map<std::string, std::string> format;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (line == "[STREAM]") {
      streams.emplace_back();
      current = &streams.back();
    } else if (line == "[FORMAT]") {
      current = &format;
    } else if (line.rfind("[/", 0) == 0) {
      current = nullptr;
    } else if (current) {
      std::size_t equals = line.find('=');
      if (equals != std::string::npos) (*current)[line.substr(0, equals)] = line.substr(equals + 1);
    }
  }
  for (auto& stream : streams) stream["format.duration"] = format["duration"];
  return streams;
}

// The decoded pictures of a stream as 1280 x 720 RGB24, in order.
inline std::vector<std::vector<uint8_t>> decodePictures(const std::string& path,
                                                        const std::string& rawPath) {
  runCommand("ffmpeg -v error -y -i '" + path + "' -an -f rawvideo -pix_fmt rgb24 '" + rawPath +
             "' 2>&1");
  std::ifstream raw(rawPath, std::ios::binary);
  std::vector<std::vector<uint8_t>> pictures;
  std::vector<uint8_t> picture(1280 * 720 * 3);
  while (raw.read(reinterpret_cast<char*>(picture.data()), static_cast<std::streamsize>(picture.size()))) {
    pictures.push_back(picture);
  }
  return pictures;
}

}  // namespace stream_test
