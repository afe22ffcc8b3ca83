#pragma once
#include <atomic>
#include <cstdint>

// One ring of 16-bit stereo PCM at the output sample rate; each player owns
// one (the sound of the outputs it feeds). Large: allocate it on the heap. Sources push
// blocks with their pts; each muxer output pulls with its own reader, which
// is kept in step with the picture on screen by skipping sound or playing
// silence. Writers and readers run on different threads without a lock:
// positions, totals and the timestamp index are atomics, and a reader only
// reads bytes whose write it has seen published.

constexpr int32_t kAudioRingBytes = 10485760;
constexpr int kAudioRingEntries = 10240;
constexpr int kAudioReaders = 4;
constexpr int kAudioPullMaxFrames = 16384;
constexpr int kStartTimeLinePictures = 5;
constexpr int kFollowPictures = 30;
constexpr int64_t kFollowMinUs = 6000;

struct AudioSyncRing {
  AudioSyncRing();  // the construct() state
  void reset();
  void setSyncMode(bool on);
  void pushAudio(int kind, const uint8_t* bytes, int32_t length, int64_t pts);
  void pushTimestamp(int64_t pts);
  void write(const uint8_t* bytes, int32_t length);
  void setVideoPts(int64_t pts);
  // In sync mode, ties a reader's start to the pictures of a new source. The
  // output that encodes a picture of pts PICTUREPTS at PICTURESTREAMUS of its
  // stream, with its next sound frame at NEXTSOUNDSTREAMUS, calls this first:
  // the sound of PICTUREPTS + (NEXTSOUNDSTREAMUS - PICTURESTREAMUS) belongs
  // in that frame.
  // - The first picture of the source the output encodes starts the reader
  //   there, with silence first when that lies before the first sound; the
  //   reader gives silence until then.
  // - That picture stands in the stream wherever the clock's last idle post
  //   left it, up to three periods off the time line of the pictures after
  //   it. The next kStartTimeLinePictures pictures tell that time line (the
  //   middle of their places, as one may stand a period off); then the
  //   reader moves once, onto it.
  // - The player stamps a first sound and a first picture that begin
  //   together in the media up to about 50 ms apart, differently in every
  //   run; stamps closer than that are taken as one moment, a larger
  //   difference is the media's own and is kept. Where the player's first
  //   picture lies later in the media than its first sound (see
  //   setPlayerPictureAfterSound), that much of the difference is the
  //   media's own before the rest is taken as the stamps'.
  // - A captured source's pictures keep to their time line only as long as
  //   the frame clock and the capture keep their phase: a late tick, or a
  //   picture the capture drew late, can move every picture after it a
  //   period along the stream while its sound stays. After the start, every
  //   kFollowPictures pictures of a web page tell the time line again, and
  //   the reader moves onto it when it stands more than kFollowMinUs off.
  //   The player's pictures keep their media's time line, and its readers
  //   are left to the drift correction.
  // The drift correction of readReady runs from there as before. Pictures of
  // an earlier source, and a picture given again, are ignored.
  void alignReaderStart(int reader, int64_t picturePts, int64_t pictureStreamUs,
                        int64_t nextSoundStreamUs);
  // How much later in the media the player's first picture lies than its
  // first sound; the player sets it for every media it starts, before its
  // first sound and picture arrive.
  void setPlayerPictureAfterSound(int64_t us);
  enum StartState : uint8_t { StartAligned = 0, StartWaiting = 1, StartRefining = 2 };
  StartState readerStartState(int reader) const {
    return static_cast<StartState>(startState[reader].load());
  }
  bool readReady(int32_t length, int reader);
  // While held, every reader gives silence and keeps its place: the sound of
  // a paused player waits with its pictures. resumeAfterHold moves the blocks
  // stamped up to UNTILPTS (the time line before the pause) later by SHIFTUS,
  // as the player stamps what comes after the pause, so the sound goes on
  // where it stood. The player's stamps move by its own pause, a few tens of
  // milliseconds off this one: the first block after it fills the seam with
  // silence or drops its overlap, so the sound stays on its time line.
  void hold();
  void resumeAfterHold(int64_t untilPts, int64_t shiftUs);
  // TO takes FROM's place, BEHINDUS of sound earlier: the sound FROM gave
  // in that time TO gives again (silence where FROM gave silence).
  void copyReader(int from, int to, int64_t behindUs = 0);
  void read(int32_t length, uint8_t* target, int reader);
  // Planar float: frameCount left values, then frameCount right values.
  void pullAudio(int output, float* samples, int frameCount);

  // Gates on the ring's output: with audio off the encoders get silence;
  // the gain multiplies every sample (1.0, 0.125 during the intro, 0 while
  // switching).
  void setAudioEnabled(bool on);
  bool audioEnabled() const;
  void setAudioGain(float value);
  float audioGain() const;
  // The volume the user chose for what plays (0 to 1), on top of the gain;
  // the channel switching leaves it alone.
  void setVolume(float value);
  float volume() const;
  // The channel whose sound the ring takes (pushAudio drops other kinds):
  // the channel its output shows, set by whoever switches it.
  void setSoundKind(int kind);
  int soundKind() const;

  // Test access.
  int64_t readTotalOf(int reader) const { return readTotal[reader].load(); }
  int64_t writeTotalNow() const { return writeTotal.load(); }
  int32_t writePosNow() const { return writePos.load(); }
  const uint8_t* dataBytes() const { return data; }
  bool syncModeOn() const { return syncMode.load() != 0; }

 private:
  // Whether the next LENGTH bytes of READER are sound (false: silence).
  bool readerGivesSound(int32_t length, int reader);
  void joinAfterHold(const uint8_t*& bytes, int32_t& length, int64_t& pts);
  void seekBack(int64_t amount, int reader);
  void seekForward(int64_t amount, int reader);
  // Moves READER by MOVE bytes (negative: back, as silence) when that is no
  // more than the first picture can stand off its time line.
  void moveReaderOntoTimeLine(int64_t move, int reader);
  // The moves of the seeks, without their status lines.
  void moveReaderBack(int64_t amount, int reader);
  void moveReaderForward(int64_t amount, int reader);
  // The ring byte total at which the sound of PTS lies (negative: before
  // the first sound), from the block index.
  int64_t totalAtPts(int64_t pts) const;

  std::atomic<uint8_t> hasData{0};
  uint8_t data[kAudioRingBytes];
  std::atomic<int32_t> writePos{0};
  std::atomic<int32_t> readPos[kAudioReaders];
  // Totals are 64-bit so that hours of sound never overflow them.
  std::atomic<int64_t> readTotal[kAudioReaders];
  // Silence a reader owes after a backward seek, played before its next bytes.
  std::atomic<int64_t> silenceOwed[kAudioReaders];
  // Set to StartWaiting by reset; see alignReaderStart.
  std::atomic<uint8_t> startState[kAudioReaders];
  std::atomic<int64_t> startPicturePts[kAudioReaders];
  // While refining: how far each picture after the first would move the reader.
  std::atomic<int64_t> startMoves[kAudioReaders][kStartTimeLinePictures];
  std::atomic<int32_t> startMoveCount[kAudioReaders];
  // After the start, the same for a captured source, kFollowPictures at a time.
  std::atomic<int64_t> followMoves[kAudioReaders][kFollowPictures];
  std::atomic<int32_t> followMoveCount[kAudioReaders];
  std::atomic<int32_t> aheadCount[kAudioReaders];
  std::atomic<int32_t> behindCount[kAudioReaders];
  std::atomic<int64_t> writeTotal{0};
  std::atomic<int32_t> tsHead{0};
  std::atomic<int64_t> ts[kAudioRingEntries];
  std::atomic<int64_t> totalAt[kAudioRingEntries];
  std::atomic<int64_t> videoPts{-1};
  std::atomic<int64_t> firstVideoPts{-1};  // the first picture after the reset
  std::atomic<int64_t> firstSoundPts{-1};  // the first sound block after the reset
  std::atomic<int64_t> playerPictureAfterSound{0};
  std::atomic<int64_t> videoWallMs{0};
  std::atomic<uint8_t> noVideo{1};
  std::atomic<uint8_t> syncMode{0};
  std::atomic<uint8_t> audioOn{0};
  std::atomic<uint8_t> held{0};
  // The end of the sound before a pause, moved as resumeAfterHold moved it,
  // until the first block after the pause arrives (-1: none waits).
  std::atomic<int64_t> soundEndAfterHold{-1};
  // A seam after a pause larger than this is the media's own, left as it is.
  static constexpr int64_t kMostSeamUs = 500000;
  std::atomic<float> gain{1.0f};
  std::atomic<float> volumeFactor{1.0f};
  std::atomic<int> acceptedKind{0};
  std::atomic<int32_t> backwardSeeks{0};
  std::atomic<int32_t> forwardSeeks{0};
};
