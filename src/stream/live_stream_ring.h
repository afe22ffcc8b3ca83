#pragma once
#include <atomic>
#include <cstdint>

// The byte rings in which the MPEG transport stream of each muxer output
// waits for the DLNA delivery. One writer per ring (the output's muxer); the
// readers (DLNA responses) share one read offset, so every reader takes bytes
// away from all the others.
//
// The data area is written without the lock; the lock guards `unread` and
// `readOffset` (and the published `writeOffset`). The writer publishes new
// bytes by counting them under the lock, so a reader that takes the lock sees
// the bytes it is allowed to copy.

constexpr int32_t kLiveRingSize = 100000000;
constexpr int kLiveRingCount = 3;
// unread == kLiveRingEnded: the stream has ended.
constexpr int32_t kLiveRingEnded = -1;

struct LiveStreamRing {
  uint8_t data[kLiveRingSize];
  std::atomic<int32_t> writeOffset{0};
  std::atomic<int32_t> unread{0};
  std::atomic<int32_t> readOffset{0};
  std::atomic<uint8_t> lock{0};
};

// The program's three rings, one per muxer output (0 to 2). Static.
LiveStreamRing& liveStreamRing(int output);

// Appends the bytes (wrapping at the end of the data area) and counts them.
// While more than a whole ring is unread, or after the end mark, the bytes
// are stored but not counted.
void liveRingWrite(LiveStreamRing& ring, const uint8_t* bytes, int32_t length);
// Marks the end of the stream: readers report it once they take the lock.
void liveRingEnd(LiveStreamRing& ring);
// Zeroes the data and starts writer and readers over at offset 0. Waits up
// to about a second for the lock; when it stays taken nothing but the data
// changes and the failure is logged.
void liveRingReset(LiveStreamRing& ring);

// The lock byte: waits while it is taken, 1 ms between looks, at most 100
// looks; false (nothing taken) when it stayed taken.
bool liveRingLock(LiveStreamRing& ring);
// One look, no wait.
bool liveRingTryLock(LiveStreamRing& ring);
void liveRingUnlock(LiveStreamRing& ring);

// A reader's take, as the DLNA delivery does it: one try of the lock, then at
// most `wanted` of the unread bytes from readOffset (wrapping). Returns the
// number of bytes copied (0 when the ring is empty or locked), or
// kLiveRingEnded once the end is marked. A reader that fell more than a whole
// ring behind (its bytes were overwritten) is moved to the writer's position
// and gets 0 this time, so it continues with the live bytes.
int32_t liveRingRead(LiveStreamRing& ring, uint8_t* buffer, int32_t wanted);
