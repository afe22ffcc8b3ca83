#pragma once
#include <atomic>
#include <cstdint>

// One ring of 16-bit stereo PCM at the output sample rate. Sources push
// blocks with their pts; each muxer output pulls with its own reader, which
// is kept in step with the picture on screen by skipping sound or playing
// silence. Writers and readers run on different threads without a lock:
// positions, totals and the timestamp index are atomics, and a reader only
// reads bytes whose write it has seen published.

constexpr int32_t kAudioRingBytes = 10485760;
constexpr int kAudioRingEntries = 10240;
constexpr int kAudioReaders = 4;
constexpr int kAudioPullMaxFrames = 16384;

struct AudioSyncRing {
  AudioSyncRing();  // the construct() state
  void reset();
  void setSyncMode(bool on);
  void pushAudio(int kind, const uint8_t* bytes, int32_t length, int64_t pts);
  void pushTimestamp(int64_t pts);
  void write(const uint8_t* bytes, int32_t length);
  void setVideoPts(int64_t pts);
  // LEADUS: how long before the picture being encoded the pulled sound
  // begins in the stream (an encoder that pulls several audio frames to
  // catch up with a picture standing for several periods starts the first
  // of them that much earlier); the sound for that place is taken.
  bool readReady(int32_t length, int reader, int64_t leadUs = 0);
  void copyReader(int from, int to);
  void read(int32_t length, uint8_t* target, int reader);
  // Planar float: frameCount left values, then frameCount right values.
  void pullAudio(int output, float* samples, int frameCount, int64_t leadUs = 0);

  // Test access.
  int64_t readTotalOf(int reader) const { return readTotal[reader].load(); }
  int64_t writeTotalNow() const { return writeTotal.load(); }
  int32_t writePosNow() const { return writePos.load(); }
  const uint8_t* dataBytes() const { return data; }
  bool syncModeOn() const { return syncMode.load() != 0; }

 private:
  void seekBack(int64_t amount, int reader);
  void seekForward(int64_t amount, int reader);

  std::atomic<uint8_t> hasData{0};
  uint8_t data[kAudioRingBytes];
  std::atomic<int32_t> writePos{0};
  std::atomic<int32_t> readPos[kAudioReaders];
  // Totals are 64-bit so that hours of sound never overflow them.
  std::atomic<int64_t> readTotal[kAudioReaders];
  // Silence a reader owes after a backward seek, played before its next bytes.
  std::atomic<int64_t> silenceOwed[kAudioReaders];
  std::atomic<int32_t> aheadCount[kAudioReaders];
  std::atomic<int32_t> behindCount[kAudioReaders];
  // Cleared by a reset and by a copy onto the reader: its next pull in sync
  // mode puts it exactly at the sound of the moment; after that only drift
  // beyond the tolerance moves it.
  std::atomic<uint8_t> aligned[kAudioReaders];
  std::atomic<int64_t> writeTotal{0};
  std::atomic<int32_t> tsHead{0};
  std::atomic<int64_t> ts[kAudioRingEntries];
  std::atomic<int64_t> totalAt[kAudioRingEntries];
  std::atomic<int64_t> videoPts{-1};
  std::atomic<int64_t> videoWallMs{0};
  std::atomic<uint8_t> noVideo{1};
  std::atomic<uint8_t> syncMode{0};
};

// The program's ring.
AudioSyncRing& audioSyncRing();

// Gates on the ring's output: with audio off the encoders get silence; gain
// multiplies every sample (1.0, 0.125 during the intro, 0 while switching).
void setAudioEnabled(bool on);
bool audioEnabled();
void setAudioGain(float gain);
float audioGain();
