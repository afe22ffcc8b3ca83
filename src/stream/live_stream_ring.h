#pragma once
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "stream/byte_rate_floor.h"

// The byte ring in which a live output's MPEG transport stream waits for the
// DLNA delivery; each live output's stream owns one. One writer per ring
// (the output's muxer, which holds the output's busy lock); any number of readers, each with a position
// of its own (LiveRingReader), so no reader takes bytes from another.
//
// Positions are 64-bit offsets into everything ever written to the ring; the
// byte at position P lives at data[P % kLiveRingBytes]. Readers see whole
// 188-byte packets only. The data area is copied without a lock: a reader
// copies, then checks by position that the writer did not reach the copied
// range meanwhile, and drops the copy if it did.
//
// Size: 200,000 packets, 37.6 MB. At the live stream's highest rate (6 Mbit/s
// of video, 128 kbit/s of AC-3 and the muxer's overhead, about 8 Mbit/s;
// still pictures are topped up to the 2 Mbit/s floor) that is about 37 s of
// stream: three times the 12 s a TV that starts with the output's oldest
// bytes (the pre-roll and the intro) needs, and half a minute for a TV whose
// remote paused it before it is moved on to the newest key frame.

constexpr int64_t kLiveRingPackets = 200000;
constexpr int64_t kLiveRingBytes = kLiveRingPackets * kTsPacketBytes;
// What a read returns once its reader has taken the end of its stream.
constexpr int32_t kLiveRingEnded = -1;
// Key frames remembered per ring: more than the ring holds at one a second.
constexpr int kLiveRingKeyFrameMarks = 64;

struct LiveStreamRing {
  LiveStreamRing();
  ~LiveStreamRing();
  LiveStreamRing(const LiveStreamRing&) = delete;
  LiveStreamRing& operator=(const LiveStreamRing&) = delete;

  uint8_t data[kLiveRingBytes];  // never zeroed: positions say what is valid

  // Every byte below it may be overwritten (the writer is at or past it).
  std::atomic<int64_t> validFrom{0};
  // What readers may take: the end of the last whole packet written.
  std::atomic<int64_t> published{0};
  int64_t written = 0;  // writer only: the end of everything copied in
  // A reader waits for a key frame written for it: the encoder takes this.
  std::atomic<bool> keyFrameWanted{false};
  // Signalled (eventfd) at every publication, key frame, end and reset.
  int wakeFd = -1;

  // Guards the stream's bounds and the key-frame marks.
  mutable std::mutex mutex;
  std::condition_variable changed;
  uint64_t changes = 0;     // counts what the writer did, for waiting readers
  uint64_t generation = 0;  // one per stream (each reset starts one)
  int64_t streamStart = 0;
  int64_t streamEnd = -1;         // -1: the stream goes on
  int64_t previousStreamEnd = 0;  // where the stream before this one ended
  // Key frames the encoder has made in this stream; a reader waiting for a
  // key frame made after it joined counts on this, since the muxer may still
  // hold an older one that reaches the ring after the join.
  uint64_t keyFramesEncoded = 0;
  struct KeyFrameMark {
    int64_t position;
    uint64_t number;  // the how-manieth key frame of the stream it is
  };
  std::array<KeyFrameMark, kLiveRingKeyFrameMarks> keyFrames{};
  int keyFrameCount = 0;  // marks held, the newest at keyFrameNext - 1
  int keyFrameNext = 0;

  // For tests: runs between a reader's copy and its check.
  void (*afterCopyForTests)(LiveStreamRing& ring) = nullptr;
};

// Writer side. Appends the bytes (the oldest ones are overwritten) and wakes
// the readers; only whole packets of the stream become readable.
void liveRingWrite(LiveStreamRing& ring, const uint8_t* bytes, int32_t length);
// The encoder made a key frame (its bytes follow later, through the muxer).
void liveRingNoteKeyFrameEncoded(LiveStreamRing& ring);
// Key frame NUMBER of the stream (counted from 1 as they were encoded), with
// the PAT/PMT before it, begins at POSITION (already written).
void liveRingMarkKeyFrame(LiveStreamRing& ring, int64_t position, uint64_t number);
// For writers without an encoder: a key frame made and written at once.
void liveRingMarkKeyFrame(LiveStreamRing& ring, int64_t position);
// Marks the end of the stream at what has been written: every reader of it
// takes the bytes before the end, then the end.
void liveRingEnd(LiveStreamRing& ring);
// Starts a new stream at the write position. Nothing is zeroed; readers of
// the stream before still get its end.
void liveRingReset(LiveStreamRing& ring);
// True once when a reader asked for a key frame since the last call.
bool liveRingTakeKeyFrameRequest(LiveStreamRing& ring);

// What a reader's position is when it is made.
enum class LiveRingStart {
  NewKeyFrame,     // a key frame written after it joined (and asked for)
  NewestKeyFrame,  // the newest key frame already written (a new one if none)
  StreamStart,     // the oldest bytes of the current stream still held
};

// The snapshot of a ring's current stream, for tests and diagnostics.
struct LiveRingState {
  uint64_t generation;
  int64_t streamStart;
  int64_t streamEnd;  // -1: open
  int64_t published;
  int64_t newestKeyFrame;  // -1: none
  uint64_t keyFramesEncoded;
};
LiveRingState liveRingState(const LiveStreamRing& ring);
bool liveRingEnded(const LiveStreamRing& ring);

// One reader of one ring, owned by whoever reads (a DLNA connection). Not
// shared between threads.
class LiveRingReader {
 public:
  LiveRingReader(LiveStreamRing& ring, LiveRingStart start);

  // Copies at most WANTED bytes from the reader's position: the number
  // copied (0 when nothing is there yet), or kLiveRingEnded once the reader
  // has taken everything of its stream and its end.
  int32_t read(uint8_t* buffer, int32_t wanted);
  // Waits until the writer changes something or TIMEOUTMS pass.
  void waitForChange(int timeoutMs);

  // -1 until the reader has found where it starts.
  int64_t position() const { return position_; }
  // Times the writer overtook the reader and it moved to a newer key frame.
  int overtaken() const { return overtaken_; }


 private:
  // Finds the starting point (under the ring's lock).
  void placeLocked();
  // The reader fell behind what the ring holds: on to the newest key frame.
  void moveOnLocked();

  LiveStreamRing& ring_;
  LiveRingStart start_;
  uint64_t generation_;
  int64_t position_ = -1;
  uint64_t wantedKeyFrame_ = 1;  // a NewKeyFrame reader starts at this one or later
  bool tookBytes_ = false;
  bool ended_ = false;
  int overtaken_ = 0;
  uint64_t lastChange_ = 0;
};
