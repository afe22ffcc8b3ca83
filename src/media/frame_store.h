#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

struct AudioSyncRing;
class FailureObserver;

// Per-source rings of decoded pictures, one FrameStore for the program. Writers (the player's video
// thread, the capture sinks) fill slots; the frame clock and the image stream take them by
// presentation time or by publication number. Slots change hands through their atomic `locked` and
// `ready` bytes only.

// Output 1's player, output 2's player, the web capture.
constexpr int SOURCE_PLAYER = 0;
constexpr int SOURCE_PLAYER_2 = 1;
constexpr int SOURCE_WEB = 2;
constexpr int kSourceCount = 3;
constexpr int64_t kFramePeriodUs = 16666;
// How far playout runs behind a source: the player's and the capture's
// pictures are in the store before they are due, and sound meets picture.
// On an idle machine 18 periods (0.3 s) kept bench/lipsync_bench as it was
// at 45 (every run within 20 ms; at 12 a web page's first flash came 33 ms
// early), but a full parallel test run on 15 cores had a file's pictures
// up to 16 periods ahead and two flashes of a PCM film 33 ms late at 18:
// 30 periods (0.5 s) leaves a loaded machine its margin.
constexpr int kPlayoutDelayFrames = 30;
// The off-screen browser's pictures reach the store 3 to 17 ms after their
// stamps and its sound blocks a few milliseconds before their ends (measured
// on a 60 fps page): what the delay must cover is an AC-3 frame's 32 ms of
// sound read at once and the capture's jitter, 50 ms at most. 6 periods
// (100 ms) cover them twice; a click on the page then reaches the TV as fast
// as its own buffer allows. The user's own browser's sound comes through the
// desktop's sound server, later and less evenly: it keeps the player's delay.
constexpr int kOffscreenPagePlayoutDelayFrames = 6;
// Slots a source needs: a 60 fps source keeps the playout delay's pictures
// waiting, and libVLC runs up to 26 pictures further ahead as a file starts
// (tests/pipeline: at most 54 to 56 waiting at 60 a second); 16 more leave a
// loaded machine its margin. Each slot is one I420 picture (1.35 MiB at
// 1280 x 720), allocated when first written: 97 MiB for a source that plays.
constexpr int kSlotsPerSource = kPlayoutDelayFrames + 26 + 16;

// Values of FrameSlot::locked (any non-zero value means locked).
constexpr uint8_t kSlotFree = 0;
constexpr uint8_t kSlotWriterLocked = 1;  // being filled, or idle after a reset
constexpr uint8_t kSlotReaderLocked = 2;  // taken by a reader

struct FrameSlot {
  std::atomic<uint8_t> locked{kSlotFree};
  std::atomic<uint8_t> ready{0};
  std::atomic<int32_t> width{0};
  std::atomic<int32_t> height{0};
  std::atomic<int64_t> pts{0};       // microseconds
  std::atomic<int64_t> sequence{0};  // 0 for player pictures
  std::atomic<uint16_t> pixelFormat{0};
  // Owned by whoever holds the lock.
  uint8_t* buffer = nullptr;
  uint32_t capacity = 0;
};

enum class FrameLookup { Found, None, NoSource };

struct FrameResult {
  FrameLookup status = FrameLookup::NoSource;
  FrameSlot* slot = nullptr;
};

class FrameStore {
 public:
  explicit FrameStore(FailureObserver& failures);
  ~FrameStore();
  FrameStore(const FrameStore&) = delete;
  FrameStore& operator=(const FrameStore&) = delete;

  // Every source reset and its slot buffers dropped.
  void clear();
  void resetSource(int source);
  // The ring whose sound starts with the first picture frameForTime takes
  // of SOURCE since its last reset (null: none).
  void bindSound(int source, AudioSyncRing* ring);

  // A buffer of at least minSize bytes for the next picture of SOURCE. When
  // no slot can be taken the picture goes to a scratch buffer and is dropped
  // at commit. Null only when minSize cannot be allocated.
  uint8_t* acquireWriteSlot(int source, uint32_t minSize);
  // The capture variant: also records the picture's size and layout code.
  uint8_t* acquireCaptureSlot(int source, uint32_t minSize, int32_t width, int32_t height,
                              uint16_t pixelFormat);
  void commitVideoFrame(int source, int64_t pts, int32_t width, int32_t height);
  void commitCapturedFrame(int source, int64_t pts);

  // The picture due at playout time tMs (frame-clock milliseconds),
  // delayFrames periods behind the source. A Found slot is locked: draw it,
  // then releaseFrame.
  FrameResult frameForTime(int source, int64_t tMs, int delayFrames);
  // The newest published captured picture by sequence number. The slot is
  // locked against overwriting while the caller reads it (ready is left as
  // it was): the caller must call unlockFrame when done.
  FrameSlot* latestFrame(int source);
  static void releaseFrame(FrameSlot* slot);  // consumed: ready = 0, unlocked
  static void unlockFrame(FrameSlot* slot);   // unlocked, ready unchanged

  // Per-source values other modules read.
  int64_t sourceFirstPts(int source) const;
  bool sourceStarted(int source) const;
  void clearSourceStarted(int source);
  // Latches the first pts of SOURCE when it is not known yet (audio blocks
  // do this too).
  void latchFirstPts(int source, int64_t pts);
  int32_t outOfSequenceCount() const;

  // A paused source: playout stands at the picture it aimed at last, and its
  // bound sound with it, so the screen stops with the pause and not when the
  // pictures waiting run out.
  void holdPlayout(int source);
  // Playout goes on from where it stood. The pictures waiting move later by
  // the time it stood, as the player's stamps of what comes after the pause
  // do, and so do the source's end and the bound sound's blocks. Returns
  // that time in microseconds (0 when the source was not held).
  int64_t resumePlayout(int source);
  bool playoutHeld(int source) const;

  // How far playout has got through SOURCE: the pts the last frameForTime
  // aimed at (0 before the first one since the last reset).
  int64_t playoutPts(int source) const;
  // The latest pts any picture or sound block of SOURCE reaches since the
  // last reset (0: nothing yet). Pictures extend it when committed; sound
  // blocks through extendSourceEnd with the pts of their end.
  int64_t sourceEndPts(int source) const;
  void extendSourceEnd(int source, int64_t pts);
  // Since the last reset of SOURCE: pictures handed over (kept or dropped),
  // pictures overwritten or dropped before they were shown, pictures
  // frameForTime took for the screen, and the most pictures that waited in
  // the store at once (how far ahead of the screen the writer runs).
  int64_t deliveredPictureCount(int source) const;
  int64_t droppedPictureCount(int source) const;
  int64_t shownPictureCount(int source) const;
  int32_t mostPicturesWaiting(int source) const;

  // For tests: direct access to a slot.
  FrameSlot& frameSlot(int source, int index);

  // One source's slots and counters (defined where the store is).
  struct SourceState;

 private:
  void noteSequence(SourceState& s, const FrameSlot& slot);
  uint8_t* scratchBuffer(SourceState& s, uint32_t minSize);

  FailureObserver& failures_;
  std::unique_ptr<SourceState[]> sources_;
  std::atomic<int64_t> sequenceCounter_{1};
  std::atomic<int32_t> outOfSequence_{0};
};
