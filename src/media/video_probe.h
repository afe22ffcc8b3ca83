#pragma once
#include <string>

// What the container and decoder of a local file say about its first video
// stream. libVLC's parse leaves the picture size of some containers (MPEG
// transport streams) unknown, and it does not say whether the pictures are
// interlaced.
struct VideoProbe {
  bool found = false;
  unsigned width = 0;
  unsigned height = 0;
  unsigned sarNum = 0;
  unsigned sarDen = 0;
  bool interlaced = false;
};

VideoProbe probeVideo(const std::string& path);
