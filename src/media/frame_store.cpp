#include "media/frame_store.h"

#include "media/canvas.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "core/failure_observer.h"
#include "core/status_lines.h"
#include "platform/clock.h"
#include "media/audio_sync_ring.h"

struct FrameStore::SourceState {
  FrameSlot slots[kSlotsPerSource];
  std::atomic<int64_t> startWallMs{0};
  std::atomic<uint8_t> wallStarted{0};
  // Set when frameForTime first hands out a picture since the last reset.
  std::atomic<uint8_t> pictureTaken{0};
  std::atomic<int64_t> firstPts{0};
  std::atomic<int64_t> lastSequence{0};
  std::atomic<uint8_t> started{0};
  std::atomic<int64_t> playoutPts{0};
  // The pts of the captured picture frameForTime handed out last (0: none).
  std::atomic<int64_t> lastCapturedShownPts{0};
  std::atomic<int64_t> endPts{0};
  std::atomic<int64_t> delivered{0};
  std::atomic<int64_t> dropped{0};
  std::atomic<int64_t> shown{0};
  std::atomic<int32_t> mostWaiting{0};
  // -1: the current writer got the scratch buffer (its picture is dropped).
  std::atomic<int32_t> writeSlot{0};
  // Writer-side only.
  std::vector<uint8_t> scratch;
  bool lockErrorShown = false;
  std::atomic<AudioSyncRing*> sound{nullptr};
  // Set by holdPlayout; the clock's microseconds when it began.
  std::atomic<uint8_t> held{0};
  std::atomic<int64_t> heldSinceUs{0};
  // The last resume: its shift, and the newest picture's stamp after it.
  std::atomic<int64_t> resumeShiftUs{0};
  std::atomic<int64_t> resumedNewestPts{0};
};

namespace {

using SourceState = FrameStore::SourceState;

bool validSource(int source) { return source >= 0 && source < kSourceCount; }

// The caller must hold the slot's lock, since the old buffer is freed before the new one is
// allocated and its picture is lost. Buffers grow but do not shrink; after a failed allocation the
// capacity is 0, so the next call tries again.
bool ensureCapacity(FrameSlot& slot, uint32_t minSize) {
  if (slot.buffer != nullptr && slot.capacity >= minSize) return true;
  delete[] slot.buffer;
  slot.buffer = new (std::nothrow) uint8_t[minSize == 0 ? 1 : minSize];
  slot.capacity = slot.buffer ? minSize : 0;
  return slot.buffer != nullptr;
}

// Takes the highest-numbered slot without a published picture; a slot a
// reader holds is passed over.
int claimUnreadySlot(SourceState& s) {
  for (int i = kSlotsPerSource - 1; i >= 0; --i) {
    FrameSlot& slot = s.slots[i];
    if (slot.ready.load(std::memory_order_acquire) != 0) continue;
    uint8_t state = slot.locked.load(std::memory_order_acquire);
    if (state == kSlotReaderLocked) continue;
    // An unready slot that is writer-locked is idle since a reset and already belongs to the
    // writer. A free one must be won by exchange, because latestFrame also looks at slots that are
    // not ready and may lock it at this moment.
    if (state == kSlotFree &&
        !slot.locked.compare_exchange_strong(state, kSlotWriterLocked, std::memory_order_acq_rel))
      continue;
    return i;
  }
  return -1;
}

// Every slot is published: overwrite the oldest unlocked picture.
int claimOldestSlot(SourceState& s) {
  // A reader can lock the chosen slot between the scan and the exchange, so the scan is repeated
  // up to four times. -1 means that no slot was free or each attempt lost that race.
  for (int attempt = 0; attempt < 4; ++attempt) {
    int best = -1;
    int64_t bestPts = 0;
    for (int i = 0; i < kSlotsPerSource; ++i) {
      FrameSlot& slot = s.slots[i];
      if (slot.locked.load(std::memory_order_acquire) != kSlotFree) continue;
      int64_t pts = slot.pts.load(std::memory_order_relaxed);
      if (best < 0 || pts < bestPts) {
        best = i;
        bestPts = pts;
      }
    }
    if (best < 0) return -1;
    uint8_t expected = kSlotFree;
    if (s.slots[best].locked.compare_exchange_strong(expected, kSlotWriterLocked,
                                                     std::memory_order_acq_rel))
      return best;
  }
  return -1;
}

// Reader side: takes SLOT if it is still free and still holds the picture
// that was chosen.
bool claimForReading(FrameSlot& slot, int64_t pts, int64_t sequence, bool needReady) {
  // The scan ran without a lock, so the writer may have refilled the slot since. If the reader
  // chose pts 500000 and now finds 2000000, it unlocks the slot and the caller scans again.
  // latestFrame passes needReady as false because it also accepts pictures already shown.
  uint8_t expected = kSlotFree;
  if (!slot.locked.compare_exchange_strong(expected, kSlotReaderLocked, std::memory_order_acq_rel))
    return false;
  bool same = slot.pts.load(std::memory_order_relaxed) == pts &&
              slot.sequence.load(std::memory_order_relaxed) == sequence &&
              (!needReady || slot.ready.load(std::memory_order_acquire) != 0);
  if (!same) slot.locked.store(kSlotFree, std::memory_order_release);
  return same;
}

// Writer side, after publishing: how many pictures wait to be shown.
void notePicturesWaiting(SourceState& s) {
  int32_t waiting = 0;
  for (const FrameSlot& slot : s.slots)
    if (slot.ready.load(std::memory_order_relaxed) != 0) ++waiting;
  if (waiting > s.mostWaiting.load(std::memory_order_relaxed))
    s.mostWaiting.store(waiting, std::memory_order_relaxed);
}

}  // namespace

void FrameStore::noteSequence(SourceState& s, const FrameSlot& slot) {
  int64_t sequence = slot.sequence.load(std::memory_order_relaxed);
  if (sequence == 0) return;
  if (sequence <= s.lastSequence.load(std::memory_order_relaxed)) {
    int32_t count = outOfSequence_.fetch_add(1, std::memory_order_relaxed) + 1;
    char line[128];
    std::snprintf(line, sizeof line, " possible out of sequence frame (%d): %lld", count,
                  static_cast<long long>(sequence));
    postStatusLine(4, line);
  }
  s.lastSequence.store(sequence, std::memory_order_relaxed);
}

uint8_t* FrameStore::scratchBuffer(SourceState& s, uint32_t minSize) {
  try {
    if (s.scratch.size() < minSize) s.scratch.resize(minSize);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return s.scratch.data();
}

FrameStore::FrameStore(FailureObserver& failures)
    : failures_(failures), sources_(new SourceState[kSourceCount]) {
  for (int source = 0; source < kSourceCount; ++source) resetSource(source);
}

FrameStore::~FrameStore() { clear(); }

void FrameStore::bindSound(int source, AudioSyncRing* ring) {
  if (validSource(source)) sources_[source].sound.store(ring, std::memory_order_release);
}

void FrameStore::latchFirstPts(int source, int64_t pts) {
  if (!validSource(source)) return;
  SourceState& s = sources_[source];
  int64_t unknown = 0;
  if (s.firstPts.compare_exchange_strong(unknown, pts, std::memory_order_acq_rel))
    s.started.store(1, std::memory_order_release);
}

void FrameStore::extendSourceEnd(int source, int64_t pts) {
  if (!validSource(source)) return;
  std::atomic<int64_t>& end = sources_[source].endPts;
  int64_t known = end.load(std::memory_order_relaxed);
  while (pts > known && !end.compare_exchange_weak(known, pts, std::memory_order_relaxed)) {
  }
}

void FrameStore::resetSource(int source) {
  if (!validSource(source)) return;
  SourceState& s = sources_[source];
  for (FrameSlot& slot : s.slots) {
    slot.ready.store(0, std::memory_order_release);
    // Idle slots are left writer-locked until they are filled; a slot a reader
    // holds stays with the reader until it releases it.
    uint8_t expected = kSlotFree;
    slot.locked.compare_exchange_strong(expected, kSlotWriterLocked, std::memory_order_acq_rel);
    slot.pts.store(0, std::memory_order_relaxed);
    slot.sequence.store(0, std::memory_order_relaxed);
  }
  s.writeSlot.store(0, std::memory_order_relaxed);
  s.startWallMs.store(0, std::memory_order_relaxed);
  s.wallStarted.store(0, std::memory_order_release);
  s.pictureTaken.store(0, std::memory_order_release);
  s.firstPts.store(0, std::memory_order_release);
  s.lastSequence.store(0, std::memory_order_relaxed);
  s.started.store(0, std::memory_order_release);
  s.playoutPts.store(0, std::memory_order_relaxed);
  s.lastCapturedShownPts.store(0, std::memory_order_relaxed);
  s.endPts.store(0, std::memory_order_relaxed);
  s.delivered.store(0, std::memory_order_relaxed);
  s.dropped.store(0, std::memory_order_relaxed);
  s.shown.store(0, std::memory_order_relaxed);
  s.mostWaiting.store(0, std::memory_order_relaxed);
  s.held.store(0, std::memory_order_release);
  s.resumeShiftUs.store(0, std::memory_order_relaxed);
  s.resumedNewestPts.store(0, std::memory_order_relaxed);
}

void FrameStore::clear() {
  for (int source = 0; source < kSourceCount; ++source) {
    SourceState& s = sources_[source];
    for (FrameSlot& slot : s.slots) {
      delete[] slot.buffer;
      slot.buffer = nullptr;
      slot.capacity = 0;
    }
    std::vector<uint8_t>().swap(s.scratch);
    resetSource(source);
  }
}

uint8_t* FrameStore::acquireWriteSlot(int source, uint32_t minSize) {
  if (!validSource(source)) return nullptr;
  SourceState& s = sources_[source];
  int index = claimUnreadySlot(s);
  if (index < 0) {
    // Every slot holds a picture not shown yet: the oldest is lost.
    index = claimOldestSlot(s);
    s.dropped.fetch_add(1, std::memory_order_relaxed);
  }
  if (index < 0) {
    if (!s.lockErrorShown) {
      s.lockErrorShown = true;
      failures_.failed({FailureAudience::Person, -1, "Locking error in Chromium Direct Streaming",
                        "no free picture slot in source " + std::to_string(source)});
    }
    s.writeSlot.store(-1, std::memory_order_relaxed);
    return scratchBuffer(s, minSize);
  }
  s.lockErrorShown = false;
  FrameSlot& slot = s.slots[index];
  if (!ensureCapacity(slot, minSize)) {
    s.dropped.fetch_add(1, std::memory_order_relaxed);
    slot.locked.store(kSlotFree, std::memory_order_release);
    s.writeSlot.store(-1, std::memory_order_relaxed);
    return scratchBuffer(s, minSize);
  }
  slot.pts.store(0, std::memory_order_relaxed);
  s.writeSlot.store(index, std::memory_order_relaxed);
  return slot.buffer;
}

uint8_t* FrameStore::acquireCaptureSlot(int source, uint32_t minSize, int32_t width, int32_t height,
                                        uint16_t pixelFormat) {
  uint8_t* buffer = acquireWriteSlot(source, minSize);
  if (buffer == nullptr) return nullptr;
  int index = sources_[source].writeSlot.load(std::memory_order_relaxed);
  if (index >= 0) {
    FrameSlot& slot = sources_[source].slots[index];
    slot.width.store(width, std::memory_order_relaxed);
    slot.height.store(height, std::memory_order_relaxed);
    slot.pixelFormat.store(pixelFormat, std::memory_order_relaxed);
  }
  return buffer;
}

void FrameStore::commitVideoFrame(int source, int64_t pts, int32_t width, int32_t height) {
  if (!validSource(source)) return;
  SourceState& s = sources_[source];
  // A picture the player decoded before its pause and hands over only after
  // it carries a stamp of the time line before the pause: it moves with the
  // pictures that waited. The player stamps what follows by whole picture
  // periods off the pause, so only a stamp half a pause early is taken.
  const int64_t shift = s.resumeShiftUs.load(std::memory_order_relaxed);
  if (shift >= kFramePeriodUs * 6 &&
      pts < s.resumedNewestPts.load(std::memory_order_relaxed) - shift / 2)
    pts += shift;
  latchFirstPts(source, pts);
  s.delivered.fetch_add(1, std::memory_order_relaxed);
  extendSourceEnd(source, pts);
  int index = s.writeSlot.load(std::memory_order_relaxed);
  if (index < 0) return;  // the picture went to the scratch buffer
  FrameSlot& slot = s.slots[index];
  slot.pts.store(pts, std::memory_order_relaxed);
  slot.pixelFormat.store(kLayoutI420, std::memory_order_relaxed);
  slot.width.store(width, std::memory_order_relaxed);
  slot.height.store(height, std::memory_order_relaxed);
  slot.locked.store(kSlotFree, std::memory_order_release);
  slot.ready.store(1, std::memory_order_release);
  s.writeSlot.store((index + 1) % kSlotsPerSource, std::memory_order_relaxed);
  notePicturesWaiting(s);
}

void FrameStore::commitCapturedFrame(int source, int64_t pts) {
  if (!validSource(source)) return;
  SourceState& s = sources_[source];
  latchFirstPts(source, pts);
  s.delivered.fetch_add(1, std::memory_order_relaxed);
  extendSourceEnd(source, pts);
  int index = s.writeSlot.load(std::memory_order_relaxed);
  if (index < 0) return;
  FrameSlot& slot = s.slots[index];
  slot.pts.store(pts, std::memory_order_relaxed);
  slot.sequence.store(sequenceCounter_.fetch_add(1, std::memory_order_relaxed),
                      std::memory_order_relaxed);
  slot.locked.store(kSlotFree, std::memory_order_release);
  slot.ready.store(1, std::memory_order_release);
  notePicturesWaiting(s);
}

FrameResult FrameStore::frameForTime(int source, int64_t tMs, int delayFrames) {
  FrameResult result;
  if (!validSource(source)) return result;
  SourceState& s = sources_[source];
  int64_t firstPts = s.firstPts.load(std::memory_order_acquire);
  if (firstPts <= 0) return result;
  uint8_t notStarted = 0;
  if (s.wallStarted.compare_exchange_strong(notStarted, 1, std::memory_order_acq_rel)) {
    s.startWallMs.store(tMs, std::memory_order_relaxed);
  }
  result.status = FrameLookup::None;
  // The picture shown last stands for as long as the source is paused.
  if (s.held.load(std::memory_order_acquire) != 0) return result;
  int64_t target = (tMs - s.startWallMs.load(std::memory_order_relaxed)) * 1000 -
                   static_cast<int64_t>(delayFrames) * kFramePeriodUs + firstPts;
  s.playoutPts.store(target, std::memory_order_relaxed);
  for (int attempt = 0; attempt < 4; ++attempt) {
    int best = -1;
    int64_t bestDiff = 0;
    int64_t bestPts = 0;
    int64_t bestSequence = 0;
    for (int i = 0; i < kSlotsPerSource; ++i) {
      FrameSlot& slot = s.slots[i];
      if (slot.ready.load(std::memory_order_acquire) == 0) continue;
      if (slot.locked.load(std::memory_order_acquire) != kSlotFree) continue;
      int64_t pts = slot.pts.load(std::memory_order_relaxed);
      int64_t diff = pts > target ? pts - target : target - pts;
      if (diff >= kFramePeriodUs) continue;
      if (best < 0 || diff < bestDiff) {
        best = i;
        bestDiff = diff;
        bestPts = pts;
        bestSequence = slot.sequence.load(std::memory_order_relaxed);
      }
    }
    if (best < 0) return result;
    // Captured pictures come on the capture's clock, never quite in step
    // with this one. When the one shown last is nearer the target than any
    // waiting, it stands for this period too: taking the next instead puts
    // pictures up to a period ahead of their time, and once the choice sits
    // there it slides along with the capture's clock, carrying the pictures
    // away from the sound laid on the stream's time line.
    const int64_t lastShown = s.lastCapturedShownPts.load(std::memory_order_relaxed);
    if (bestSequence != 0 && lastShown > 0 &&
        (lastShown > target ? lastShown - target : target - lastShown) < bestDiff)
      return result;
    FrameSlot& slot = s.slots[best];
    if (!claimForReading(slot, bestPts, bestSequence, true)) continue;
    if (bestSequence != 0) s.lastCapturedShownPts.store(bestPts, std::memory_order_relaxed);
    noteSequence(s, slot);
    s.shown.fetch_add(1, std::memory_order_relaxed);
    // Sound starts with the first picture of the source, not with the playout
    // clock, which runs the playout delay ahead of any picture.
    if (s.pictureTaken.exchange(1, std::memory_order_acq_rel) == 0) {
      if (AudioSyncRing* sound = s.sound.load(std::memory_order_acquire))
        sound->setAudioEnabled(true);
    }
    result.status = FrameLookup::Found;
    result.slot = &slot;
    return result;
  }
  return result;
}

void FrameStore::holdPlayout(int source) {
  if (!validSource(source)) return;
  SourceState& s = sources_[source];
  if (s.held.load(std::memory_order_acquire) != 0) return;
  s.heldSinceUs.store(static_cast<int64_t>(preciseClockMs() * 1000), std::memory_order_relaxed);
  s.held.store(1, std::memory_order_release);
  if (AudioSyncRing* sound = s.sound.load(std::memory_order_acquire)) sound->hold();
}

int64_t FrameStore::resumePlayout(int source) {
  if (!validSource(source)) return 0;
  SourceState& s = sources_[source];
  if (s.held.load(std::memory_order_acquire) == 0) return 0;
  const int64_t shift =
      std::max<int64_t>(0, static_cast<int64_t>(preciseClockMs() * 1000) - s.heldSinceUs.load(std::memory_order_relaxed));
  // What waits lies after the last target and up to the end the source had
  // reached: the player is still paused, so nothing newer is stamped yet.
  const int64_t from = s.playoutPts.load(std::memory_order_relaxed);
  const int64_t until = s.endPts.load(std::memory_order_relaxed);
  int64_t newest = 0;
  for (FrameSlot& slot : s.slots) {
    // Taken like a writer so that no reader picks the slot by its old stamp.
    uint8_t expected = kSlotFree;
    if (!slot.locked.compare_exchange_strong(expected, kSlotWriterLocked,
                                             std::memory_order_acq_rel))
      continue;
    const int64_t pts = slot.pts.load(std::memory_order_relaxed);
    if (slot.ready.load(std::memory_order_acquire) != 0 && pts > from && pts <= until) {
      slot.pts.store(pts + shift, std::memory_order_relaxed);
      newest = std::max(newest, pts + shift);
    }
    slot.locked.store(kSlotFree, std::memory_order_release);
  }
  s.resumeShiftUs.store(shift, std::memory_order_relaxed);
  s.resumedNewestPts.store(newest, std::memory_order_relaxed);
  if (until > 0) extendSourceEnd(source, until + shift);
  if (AudioSyncRing* sound = s.sound.load(std::memory_order_acquire))
    sound->resumeAfterHold(until, shift);
  s.held.store(0, std::memory_order_release);
  return shift;
}

bool FrameStore::playoutHeld(int source) const {
  return validSource(source) && sources_[source].held.load(std::memory_order_acquire) != 0;
}

FrameSlot* FrameStore::latestFrame(int source) {
  if (!validSource(source)) return nullptr;
  SourceState& s = sources_[source];
  if (s.firstPts.load(std::memory_order_acquire) <= 0) return nullptr;
  for (int attempt = 0; attempt < 4; ++attempt) {
    int best = -1;
    int64_t bestSequence = 0;
    int64_t bestPts = 0;
    for (int i = 0; i < kSlotsPerSource; ++i) {
      FrameSlot& slot = s.slots[i];
      if (slot.locked.load(std::memory_order_acquire) != kSlotFree) continue;
      int64_t sequence = slot.sequence.load(std::memory_order_relaxed);
      if (sequence > bestSequence) {
        best = i;
        bestSequence = sequence;
        bestPts = slot.pts.load(std::memory_order_relaxed);
      }
    }
    if (best < 0) return nullptr;
    FrameSlot& slot = s.slots[best];
    if (!claimForReading(slot, bestPts, bestSequence, false)) continue;
    noteSequence(s, slot);
    return &slot;
  }
  return nullptr;
}

void FrameStore::releaseFrame(FrameSlot* slot) {
  if (slot == nullptr) return;
  slot->ready.store(0, std::memory_order_release);
  slot->locked.store(kSlotFree, std::memory_order_release);
}

void FrameStore::unlockFrame(FrameSlot* slot) {
  if (slot == nullptr) return;
  slot->locked.store(kSlotFree, std::memory_order_release);
}

int64_t FrameStore::sourceFirstPts(int source) const {
  return validSource(source) ? sources_[source].firstPts.load(std::memory_order_acquire) : 0;
}

bool FrameStore::sourceStarted(int source) const {
  return validSource(source) && sources_[source].started.load(std::memory_order_acquire) != 0;
}

void FrameStore::clearSourceStarted(int source) {
  if (validSource(source)) sources_[source].started.store(0, std::memory_order_release);
}

int32_t FrameStore::outOfSequenceCount() const {
  return outOfSequence_.load(std::memory_order_relaxed);
}

namespace {

// A counter or position of the source, 0 for a source that does not exist.
template <typename T>
T sourceValue(const SourceState* sources, int source, std::atomic<T> SourceState::*field) {
  return validSource(source) ? (sources[source].*field).load(std::memory_order_relaxed) : 0;
}

}  // namespace

int64_t FrameStore::playoutPts(int source) const {
  return sourceValue(sources_.get(), source, &SourceState::playoutPts);
}
int64_t FrameStore::sourceEndPts(int source) const {
  return sourceValue(sources_.get(), source, &SourceState::endPts);
}
int64_t FrameStore::deliveredPictureCount(int source) const {
  return sourceValue(sources_.get(), source, &SourceState::delivered);
}
int64_t FrameStore::droppedPictureCount(int source) const {
  return sourceValue(sources_.get(), source, &SourceState::dropped);
}
int64_t FrameStore::shownPictureCount(int source) const {
  return sourceValue(sources_.get(), source, &SourceState::shown);
}
int32_t FrameStore::mostPicturesWaiting(int source) const {
  return sourceValue(sources_.get(), source, &SourceState::mostWaiting);
}

FrameSlot& FrameStore::frameSlot(int source, int index) { return sources_[source].slots[index]; }
