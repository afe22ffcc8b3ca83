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

// The three muxer outputs. Each, while open, is one MPEG transport stream
// with an H.264 video stream (0) and an AC-3 audio stream (1). Output 0
// writes the recording's temporary file "tmp.ts" in the data folder; outputs
// 1 and 2 write into their live stream ring.

constexpr int kMuxerOutputs = 3;
constexpr int kRecordingOutput = 0;
constexpr int kMuxerIoBufferBytes = 262144;
constexpr int kVariableAudioFrameSize = 10000;
constexpr const char* kRecordingTempName = "tmp.ts";

struct AudioSyncRing;

struct MuxerOutput {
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
  uint8_t toLiveRing = 0;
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

MuxerOutput& muxerOutput(int output);

// False when the output is already open, the recording's temporary file
// cannot be opened (output 0), no container could be made or the header could
// not be written (the output then stays closed).
bool openOutput(int output);
// For tests: when set and true for OUTPUT, its open fails as a failed
// header write does.
extern bool (*muxerOpenFailsForTests)(int output);
// Writes the trailer and releases the output; for outputs 1 and 2 marks the
// ring's end. The recording's temporary file stays (fileError tells whether
// all of it reached the disk). False when the output was not open.
bool closeOutput(int output);
// Audio frames until the audio clock reaches the video clock, then the
// encoder frame as a picture lasting COUNT frame periods (a live output
// encodes it once for each period, up to 15 times). PICTUREPTS: the
// pts of the source picture it shows (-1: none), which a sound reader still
// waiting for its start is aligned to. False when closed.
bool writePicture(int output, int overlayNumber, int count, int64_t picturePts = -1);
// Restarts the output with PICTURES test-card pictures (stops early when the
// engine stops). The caller holds busy. False when the output could not be
// opened (it is closed then).
bool prerollOutput(int output, int pictures);

// Takes the output's busy lock, waiting while another thread holds it.
void takeMuxerBusy(int output);
// Takes it only when it is free now.
bool tryTakeMuxerBusy(int output);
// Gives it back; only the thread that took it.
void releaseMuxerBusy(int output);
