#pragma once
#include <cstdint>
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
  // How much later in the presentation the first picture libVLC delivers
  // lies than the first sound it delivers, in microseconds. libVLC starts
  // each track of a file with an edit list (MP4, QuickTime) as far into the
  // presentation as the list trims from the track's start: the encoder
  // priming of AAC sound (1024 samples), the reordering delay of pictures
  // with B-frames. Zero for containers without edit lists and for files
  // without sound.
  int64_t pictureAfterSoundUs = 0;
};

VideoProbe probeVideo(const std::string& path);
