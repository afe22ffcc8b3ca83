#include "stream/live_stream_ring.h"

#include <algorithm>
#include <cstring>

#include "core/log.h"
#include "platform/clock.h"

namespace {

constexpr int kLockLooks = 100;
// A reset waits for the lock up to about a second (rounds of kLockLooks).
constexpr int kResetLockRounds = 10;

LiveStreamRing rings[kLiveRingCount];

// Copies LENGTH bytes out of the data area from OFFSET, continuing at its
// start when the end is reached.
void copyOut(const LiveStreamRing& ring, int32_t offset, uint8_t* buffer, int32_t length) {
  int32_t first = std::min(length, kLiveRingSize - offset);
  std::memcpy(buffer, ring.data + offset, static_cast<std::size_t>(first));
  if (length > first) std::memcpy(buffer + first, ring.data, static_cast<std::size_t>(length - first));
}

}  // namespace

LiveStreamRing& liveStreamRing(int output) {
  return rings[std::clamp(output, 0, kLiveRingCount - 1)];
}

bool liveRingTryLock(LiveStreamRing& ring) {
  return ring.lock.exchange(1, std::memory_order_acquire) == 0;
}

bool liveRingLock(LiveStreamRing& ring) {
  for (int look = 0; look < kLockLooks; ++look) {
    if (liveRingTryLock(ring)) return true;
    sleepMs(1);
  }
  return false;
}

void liveRingUnlock(LiveStreamRing& ring) { ring.lock.store(0, std::memory_order_release); }

void liveRingWrite(LiveStreamRing& ring, const uint8_t* bytes, int32_t length) {
  if (length <= 0) return;
  length = std::min(length, kLiveRingSize);
  int32_t offset = ring.writeOffset.load(std::memory_order_relaxed);
  if (offset + length > kLiveRingSize) {
    int32_t first = kLiveRingSize - offset;
    std::memcpy(ring.data + offset, bytes, static_cast<std::size_t>(first));
    std::memcpy(ring.data, bytes + first, static_cast<std::size_t>(length - first));
    offset = length - first;
  } else {
    std::memcpy(ring.data + offset, bytes, static_cast<std::size_t>(length));
    offset += length;
  }
  bool locked = liveRingLock(ring);
  ring.writeOffset.store(offset, std::memory_order_relaxed);
  if (!locked) return;  // the count is dropped
  int32_t unread = ring.unread.load(std::memory_order_relaxed);
  if (unread >= 0 && unread <= kLiveRingSize) {
    // Saturates instead of overflowing when a reader stays a whole ring behind.
    int64_t sum = static_cast<int64_t>(unread) + length;
    ring.unread.store(static_cast<int32_t>(std::min<int64_t>(sum, INT32_MAX)),
                      std::memory_order_relaxed);
  }
  liveRingUnlock(ring);
}

void liveRingEnd(LiveStreamRing& ring) {
  if (!liveRingLock(ring)) return;
  ring.unread.store(kLiveRingEnded, std::memory_order_relaxed);
  liveRingUnlock(ring);
}

void liveRingReset(LiveStreamRing& ring) {
  std::memset(ring.data, 0, sizeof ring.data);
  // A new stream starts here: the offsets and the count must change together,
  // or an end mark left by the last stream hides the new one from readers.
  bool locked = false;
  for (int round = 0; round < kResetLockRounds && !locked; ++round) locked = liveRingLock(ring);
  if (!locked) {
    writeLog("Live stream ring stayed locked: not reset");
    return;
  }
  ring.writeOffset.store(0, std::memory_order_relaxed);
  ring.readOffset.store(0, std::memory_order_relaxed);
  ring.unread.store(0, std::memory_order_relaxed);
  liveRingUnlock(ring);
}

int32_t liveRingRead(LiveStreamRing& ring, uint8_t* buffer, int32_t wanted) {
  if (wanted <= 0 || !liveRingTryLock(ring)) return 0;
  int32_t unread = ring.unread.load(std::memory_order_relaxed);
  if (unread < 0) {
    liveRingUnlock(ring);
    return kLiveRingEnded;
  }
  if (unread > kLiveRingSize) {
    // The writer has gone round past this reader: what lies at readOffset is
    // newer than what the reader expects. Continue with the live bytes.
    ring.readOffset.store(ring.writeOffset.load(std::memory_order_relaxed),
                          std::memory_order_relaxed);
    ring.unread.store(0, std::memory_order_relaxed);
    liveRingUnlock(ring);
    return 0;
  }
  int32_t taken = std::min(unread, wanted);
  int32_t offset = ring.readOffset.load(std::memory_order_relaxed);
  if (taken > 0) {
    copyOut(ring, offset, buffer, taken);
    ring.readOffset.store((offset + taken) % kLiveRingSize, std::memory_order_relaxed);
    ring.unread.store(unread - taken, std::memory_order_relaxed);
  }
  liveRingUnlock(ring);
  return taken;
}
