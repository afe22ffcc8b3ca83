#include "stream/live_stream_ring.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace {

void copyIn(LiveStreamRing& ring, int64_t position, const uint8_t* bytes, int64_t length) {
  const int64_t offset = position % kLiveRingBytes;
  const int64_t first = std::min(length, kLiveRingBytes - offset);
  std::memcpy(ring.data + offset, bytes, static_cast<std::size_t>(first));
  if (length > first) std::memcpy(ring.data, bytes + first, static_cast<std::size_t>(length - first));
}

void copyOut(const LiveStreamRing& ring, int64_t position, uint8_t* buffer, int64_t length) {
  const int64_t offset = position % kLiveRingBytes;
  const int64_t first = std::min(length, kLiveRingBytes - offset);
  std::memcpy(buffer, ring.data + offset, static_cast<std::size_t>(first));
  if (length > first) std::memcpy(buffer + first, ring.data, static_cast<std::size_t>(length - first));
}

// Under the ring's lock: something changed for the readers.
void noteChangeLocked(LiveStreamRing& ring) { ++ring.changes; }

// After the lock is released: wakes blocked readers and the delivery's loop.
void wakeReaders(LiveStreamRing& ring) {
  ring.changed.notify_all();
  if (ring.wakeFd >= 0) eventfd_write(ring.wakeFd, 1);
}

// The I-th held key-frame mark, oldest first (I < keyFrameCount).
const LiveStreamRing::KeyFrameMark& keyFrameAt(const LiveStreamRing& ring, int index) {
  const int slot = (ring.keyFrameNext - ring.keyFrameCount + index + kLiveRingKeyFrameMarks) %
                   kLiveRingKeyFrameMarks;
  return ring.keyFrames[static_cast<std::size_t>(slot)];
}

// The newest mark the ring still holds the bytes of; -1 when none.
int64_t newestKeyFrameLocked(const LiveStreamRing& ring) {
  if (ring.keyFrameCount == 0) return -1;
  const int64_t newest = keyFrameAt(ring, ring.keyFrameCount - 1).position;
  return newest >= ring.validFrom.load(std::memory_order_acquire) ? newest : -1;
}

// The oldest held mark of key frame NUMBER or a later one; -1 when none.
int64_t firstKeyFrameFromLocked(const LiveStreamRing& ring, uint64_t number) {
  const int64_t from = ring.validFrom.load(std::memory_order_acquire);
  for (int i = 0; i < ring.keyFrameCount; ++i) {
    const LiveStreamRing::KeyFrameMark& mark = keyFrameAt(ring, i);
    if (mark.number >= number && mark.position >= from) return mark.position;
  }
  return -1;
}

}  // namespace

LiveStreamRing::LiveStreamRing() : wakeFd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

LiveStreamRing::~LiveStreamRing() {
  if (wakeFd >= 0) close(wakeFd);
}

void liveRingWrite(LiveStreamRing& ring, const uint8_t* bytes, int32_t length) {
  if (length <= 0) return;
  int64_t from = ring.written;
  const int64_t to = from + length;
  if (length > kLiveRingBytes) {  // only the last ring's worth survives
    bytes += length - kLiveRingBytes;
    from = to - kLiveRingBytes;
  }
  // Readers must learn of the overwrite before any byte of it can reach
  // them: the exchange keeps the copy after it.
  ring.validFrom.exchange(std::max<int64_t>(to - kLiveRingBytes, 0), std::memory_order_acq_rel);
  copyIn(ring, from, bytes, to - from);
  ring.written = to;
  {
    std::lock_guard lock(ring.mutex);
    const int64_t whole =
        ring.streamStart + (to - ring.streamStart) / kTsPacketBytes * kTsPacketBytes;
    ring.published.store(whole, std::memory_order_release);
    noteChangeLocked(ring);
  }
  wakeReaders(ring);
}

void liveRingNoteKeyFrameEncoded(LiveStreamRing& ring) {
  std::lock_guard lock(ring.mutex);
  ++ring.keyFramesEncoded;
}

void liveRingMarkKeyFrame(LiveStreamRing& ring, int64_t position) {
  uint64_t number = 0;
  {
    std::lock_guard lock(ring.mutex);
    number = ++ring.keyFramesEncoded;
  }
  liveRingMarkKeyFrame(ring, position, number);
}

void liveRingMarkKeyFrame(LiveStreamRing& ring, int64_t position, uint64_t number) {
  {
    std::lock_guard lock(ring.mutex);
    if (position < ring.streamStart || position >= ring.published.load() ||
        (ring.keyFrameCount > 0 &&
         position <= keyFrameAt(ring, ring.keyFrameCount - 1).position)) {
      return;
    }
    ring.keyFrames[static_cast<std::size_t>(ring.keyFrameNext)] = {position, number};
    ring.keyFrameNext = (ring.keyFrameNext + 1) % kLiveRingKeyFrameMarks;
    ring.keyFrameCount = std::min(ring.keyFrameCount + 1, kLiveRingKeyFrameMarks);
    noteChangeLocked(ring);
  }
  wakeReaders(ring);
}

void liveRingEnd(LiveStreamRing& ring) {
  {
    std::lock_guard lock(ring.mutex);
    if (ring.streamEnd >= 0) return;
    ring.streamEnd = ring.published.load();
    noteChangeLocked(ring);
  }
  wakeReaders(ring);
}

void liveRingReset(LiveStreamRing& ring) {
  {
    std::lock_guard lock(ring.mutex);
    ring.previousStreamEnd = ring.streamEnd >= 0 ? ring.streamEnd : ring.published.load();
    ++ring.generation;
    ring.streamStart = ring.written;
    ring.streamEnd = -1;
    ring.published.store(ring.written, std::memory_order_release);
    ring.keyFrameCount = 0;
    ring.keyFrameNext = 0;
    ring.keyFramesEncoded = 0;
    noteChangeLocked(ring);
  }
  wakeReaders(ring);
}

bool liveRingTakeKeyFrameRequest(LiveStreamRing& ring) { return ring.keyFrameWanted.exchange(false); }

LiveRingState liveRingState(const LiveStreamRing& ring) {
  std::lock_guard lock(ring.mutex);
  return {ring.generation, ring.streamStart, ring.streamEnd, ring.published.load(),
          newestKeyFrameLocked(ring), ring.keyFramesEncoded};
}

bool liveRingEnded(const LiveStreamRing& ring) {
  std::lock_guard lock(ring.mutex);
  return ring.streamEnd >= 0;
}

LiveRingReader::LiveRingReader(LiveStreamRing& ring, LiveRingStart start)
    : ring_(ring), start_(start) {
  std::lock_guard lock(ring_.mutex);
  generation_ = ring_.generation;
  wantedKeyFrame_ = ring_.keyFramesEncoded + 1;
  lastChange_ = ring_.changes;
  if (start_ == LiveRingStart::NewKeyFrame) ring_.keyFrameWanted.store(true);
  placeLocked();
}

void LiveRingReader::placeLocked() {
  int64_t at = -1;
  switch (start_) {
    case LiveRingStart::StreamStart:
      at = ring_.streamStart >= ring_.validFrom.load() ? ring_.streamStart
                                                        : newestKeyFrameLocked(ring_);
      break;
    case LiveRingStart::NewestKeyFrame:
      at = newestKeyFrameLocked(ring_);
      if (at < 0) {
        // None yet: the next one, asked for now.
        start_ = LiveRingStart::NewKeyFrame;
        ring_.keyFrameWanted.store(true);
      }
      break;
    case LiveRingStart::NewKeyFrame:
      at = firstKeyFrameFromLocked(ring_, wantedKeyFrame_);
      // Asked again while it waits: a request the encoder took for another
      // reader's key frame, or before a stream's restart, is not lost.
      if (at < 0) ring_.keyFrameWanted.store(true);
      break;
  }
  position_ = at;
}

void LiveRingReader::moveOnLocked() {
  ++overtaken_;
  if (generation_ != ring_.generation) {
    ended_ = true;  // its stream is gone with the bytes it still wanted
    return;
  }
  position_ = newestKeyFrameLocked(ring_);
  if (position_ < 0) {
    start_ = LiveRingStart::NewKeyFrame;
    wantedKeyFrame_ = ring_.keyFramesEncoded + 1;
    ring_.keyFrameWanted.store(true);
  }
}

int32_t LiveRingReader::read(uint8_t* buffer, int32_t wanted) {
  if (ended_) return kLiveRingEnded;
  int64_t limit = 0;
  {
    std::lock_guard lock(ring_.mutex);
    lastChange_ = ring_.changes;
    if (generation_ != ring_.generation && !tookBytes_) {
      // Nothing taken of the stream it joined: it reads the new one.
      generation_ = ring_.generation;
      wantedKeyFrame_ = 1;
      position_ = -1;
    }
    int64_t end = -1;  // where its stream ends
    if (generation_ == ring_.generation) {
      end = ring_.streamEnd;
      if (position_ < 0) placeLocked();
    } else {
      end = generation_ + 1 == ring_.generation ? ring_.previousStreamEnd : position_;
    }
    if (end >= 0 && (!tookBytes_ || position_ >= end)) {
      ended_ = true;  // a reader that took nothing of an ended stream ends at once
      return kLiveRingEnded;
    }
    if (position_ >= 0 && position_ < ring_.validFrom.load(std::memory_order_acquire)) {
      moveOnLocked();
      if (ended_) return kLiveRingEnded;
    }
    if (position_ < 0) return 0;
    limit = ring_.published.load(std::memory_order_acquire);
    if (end >= 0) limit = std::min(limit, end);
  }
  const int64_t count = std::min<int64_t>(std::max(wanted, 0), limit - position_);
  if (count <= 0) return 0;
  copyOut(ring_, position_, buffer, count);
  if (ring_.afterCopyForTests) ring_.afterCopyForTests(ring_);
  // Pairs with the writer's exchange: a copy that saw any overwritten byte
  // sees the position that says so (the exchange keeps the copy before it).
  if (position_ < ring_.validFrom.fetch_add(0, std::memory_order_acq_rel)) {
    std::lock_guard lock(ring_.mutex);
    moveOnLocked();
    return ended_ ? kLiveRingEnded : 0;
  }
  position_ += count;
  tookBytes_ = true;
  return static_cast<int32_t>(count);
}

void LiveRingReader::waitForChange(int timeoutMs) {
  std::unique_lock lock(ring_.mutex);
  ring_.changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                         [this] { return ring_.changes != lastChange_; });
  lastChange_ = ring_.changes;
}
