#pragma once
// Reading back what the pipeline streamed: every picture and the sound of a
// transport stream decoded with the FFmpeg libraries, what each picture
// shows, and the offsets between flashes and beeps.
#include <cstdint>
#include <string>
#include <vector>

struct DecodedPicture {
  double time = 0.0;     // presentation time, seconds
  int64_t bytePos = -1;  // offset of its packet in the stream
  double meanY = 0.0, meanU = 0.0, meanV = 0.0;
  // Mean difference of the luma below the overlay text from the test card
  // (255 when no card was given).
  double cardDifference = 255.0;
  // The number a numbered clip's picture shows (makeNumberedClip); -1 when
  // the picture shows none.
  int number = -1;
};

struct DecodedStream {
  bool opened = false;
  int decodeErrors = 0;
  std::vector<DecodedPicture> pictures;
  // The left channel from soundStart on, each frame placed by its own pts.
  double soundStart = 0.0;
  int sampleRate = 0;
  std::vector<float> left;
  // Packet time stamps in the container's clock (90 kHz), in stream order.
  std::vector<int64_t> videoPts, videoDts, audioPts;
};

// CARDLUMA: the 1280 x 720 test-card luminance the pre-roll shows, or null.
DecodedStream decodeStream(const std::string& path, const uint8_t* cardLuma);

enum class PictureKind { Card, Black, Intro, White, Other };
PictureKind classify(const DecodedPicture& picture);
const char* kindName(PictureKind kind);

// Consecutive pictures of one kind.
struct PictureRun {
  PictureKind kind;
  size_t first;
  size_t count;
};
std::vector<PictureRun> pictureRuns(const std::vector<DecodedPicture>& pictures);

// Times (seconds) where the picture turns white and where a beep starts.
std::vector<double> flashTimes(const DecodedStream& stream);
std::vector<double> beepTimes(const DecodedStream& stream);

// For each flash, the nearest beep within half a second: beep time minus
// flash time (positive: the sound comes late).
struct SyncOffset {
  double flash;
  double offset;
};
std::vector<SyncOffset> lipSyncOffsets(const DecodedStream& stream);

// The root mean square of the sound between two times.
double soundLevel(const DecodedStream& stream, double from, double to);
