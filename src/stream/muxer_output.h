#pragma once
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

#include "stream/key_frame_scanner.h"

struct AVFormatContext;
struct AVIOContext;
struct AVStream;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;

// A muxer output, while open, is one MPEG transport stream with an H.264
// video stream (0) and an AC-3 audio stream (1). The recording (number 0)
// writes its temporary file "tmp.ts" in the data folder; the live outputs 1
// and 2 write into their live stream ring. Each is owned by what it is the
// muxer of (an output's stream, the recording).

constexpr int kRecordingOutput = 0;
constexpr int kMuxerIoBufferBytes = 262144;
constexpr int kVariableAudioFrameSize = 10000;
constexpr const char* kRecordingTempName = "tmp.ts";

struct LiveStreamRing;
struct AudioSyncRing;

struct MuxerOutput {
  // NUMBER: the output's (its sound reader's and its reasons'); RING: where
  // a live output's bytes go (null for the recording).
  MuxerOutput(int outputNumber, LiveStreamRing* liveRing) : number(outputNumber), ring(liveRing) {}
  MuxerOutput(const MuxerOutput&) = delete;
  MuxerOutput& operator=(const MuxerOutput&) = delete;

  const int number;
  LiveStreamRing* const ring;
  // The recording: the live output whose sound reader its own takes the
  // place of at its first picture (null: none).
  MuxerOutput* soundLeader = nullptr;
  // For tests: an open fails as a failed header write does.
  std::atomic<bool> openFailsForTests{false};

  std::atomic<uint8_t> open{0};
  // The sound ring this output's encoder pulls from (set before it opens;
  // null: silence).
  std::atomic<AudioSyncRing*> sound{nullptr};
  // A picture, a pre-roll, a restart or a recording command holds it, so two
  // threads never write the output together.
  std::mutex busy;
  std::FILE* file = nullptr;
  // The errno of the first failed open, write or close of the file (0: none);
  // nothing more is written into a file once a write failed.
  int fileError = 0;
  AVFormatContext* format = nullptr;
  AVIOContext* io = nullptr;
  AVStream* videoStream = nullptr;
  AVStream* audioStream = nullptr;
  AVCodecContext* videoEncoder = nullptr;
  AVCodecContext* audioEncoder = nullptr;
  AVFrame* videoFrame = nullptr;
  AVFrame* audioFrame = nullptr;
  AVPacket* packet = nullptr;
  float* audioSamples = nullptr;
  int32_t frameSize = 0;
  int64_t nextAudioPts = 0;
  int64_t lastPicturePts = 0;  // where the last picture stands (video time base)
  // Set when the recording opens: at its first picture its sound reader
  // takes the place output 1's had at the same picture.
  std::atomic<uint8_t> soundFollowsLive{0};
  std::atomic<int32_t> picturesWritten{0};
  // Bytes out since the open and since the last picture (the byte-rate floor).
  int64_t bytesTotal = 0;
  int64_t bytesSincePicture = 0;
  int64_t floorBitsPerSecond = 0;  // of the live stream, set at the open
  // Live outputs: where key frames begin in the ring, and when the next one
  // is due (a reader joined, or a second of stream since the last).
  KeyFrameScanner keyFrameScanner;
  int64_t lastKeyFramePts = 0;  // video time base
  uint64_t keyFramesEncoded = 0;
  uint64_t keyFrameNumberBase = 0;  // the ring's count when the output opened
  bool forceKeyFrame = false;   // the next picture is encoded as an IDR
};

// False when the output is already open, the recording's temporary file
// cannot be opened, no container could be made or the header could not be
// written (the output then stays closed). The caller holds busy.
bool openOutput(MuxerOutput& muxer);
// Writes the trailer and releases the output; a live output's ring is told
// its stream ended. The recording's temporary file stays (fileError tells
// whether all of it reached the disk). False when the output was not open.
// The caller holds busy.
bool closeOutput(MuxerOutput& muxer);
// Audio frames until the audio clock reaches the video clock, then PICTURE
// (an encoder frame) as a picture lasting COUNT frame periods (a live output
// encodes it once for each period, up to 15 times). PICTUREPTS: the pts of
// the source picture it shows (-1: none), which a sound reader still waiting
// for its start is aligned to. False when closed.
bool writePicture(MuxerOutput& muxer, AVFrame* picture, int overlayNumber, int count,
                  int64_t picturePts = -1);
// Restarts a live output with PICTURES test-card pictures in a new stream of
// its ring (stops early once STOPPING is set). The caller holds busy. False
// when the output could not be opened (it is closed then).
bool prerollOutput(MuxerOutput& muxer, int pictures, const std::atomic<bool>& stopping);
