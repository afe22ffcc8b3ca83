/*
 * Exercises a byte ring shared by a writer and a reader, through calls that write, read, lock, end
 * and reset it. The tests check the returned byte counts and also the ring's own fields: the two
 * offsets, the unread count and the stored data. Ring 1 outlives each test, so the fixture resets
 * it first; without that, leftover bytes or an end mark would change the next result. The last
 * test runs writer and reader on two threads.
 */
#include "stream/live_stream_ring.h"

#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The values count up from FIRST and wrap at 256, so pattern(1000, 7) holds 0 again at index 249.
std::vector<uint8_t> pattern(int32_t length, uint8_t first) {
  std::vector<uint8_t> bytes(static_cast<std::size_t>(length));
  for (int32_t i = 0; i < length; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<uint8_t>(first + i);
  return bytes;
}

// A result that is not positive becomes an empty vector, so a caller cannot tell an end mark from
// a ring with nothing to read.
std::vector<uint8_t> readAll(LiveStreamRing& ring, int32_t wanted) {
  std::vector<uint8_t> out(static_cast<std::size_t>(wanted));
  int32_t got = liveRingRead(ring, out.data(), wanted);
  out.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return out;
}

class LiveRingTest : public ::testing::Test {
 protected:
  void SetUp() override { liveRingReset(ring()); }
  static LiveStreamRing& ring() { return liveStreamRing(1); }
};

// The second read asks for 600 bytes but only 400 are left, so it returns a short count.
TEST_F(LiveRingTest, WrittenBytesAreReadOnceInOrder) {
  auto bytes = pattern(1000, 7);
  liveRingWrite(ring(), bytes.data(), 1000);
  EXPECT_EQ(ring().unread.load(), 1000);
  EXPECT_EQ(readAll(ring(), 600), std::vector<uint8_t>(bytes.begin(), bytes.begin() + 600));
  EXPECT_EQ(readAll(ring(), 600), std::vector<uint8_t>(bytes.begin() + 600, bytes.end()));
  EXPECT_TRUE(readAll(ring(), 600).empty());
  EXPECT_EQ(ring().unread.load(), 0);
}

TEST_F(LiveRingTest, WriteEndingAtTheEndThenWrapsAndReadsAcross) {
  std::vector<uint8_t> sink(1 << 20);
  // Advance writer and reader to 100 bytes before the end.
  int32_t lead = kLiveRingSize - 100;
  // Each piece is read back before the next is written, so at most 1 MiB is ever unread while both
  // offsets move up.
  for (int32_t done = 0; done < lead;) {
    int32_t piece = std::min<int32_t>(lead - done, 1 << 20);
    liveRingWrite(ring(), sink.data(), piece);
    ASSERT_EQ(liveRingRead(ring(), sink.data(), piece), piece);
    done += piece;
  }
  auto tail = pattern(100, 1);
  liveRingWrite(ring(), tail.data(), 100);
  EXPECT_EQ(ring().writeOffset.load(), kLiveRingSize);  // exactly at the end
  auto wrapped = pattern(50, 200);
  liveRingWrite(ring(), wrapped.data(), 50);
  // The offset rests at the full size until the next write, which starts over at data[0].
  EXPECT_EQ(ring().writeOffset.load(), 50);
  EXPECT_EQ(ring().data[0], 200);

  auto both = readAll(ring(), 1000);
  ASSERT_EQ(both.size(), 150u);
  EXPECT_EQ(std::vector<uint8_t>(both.begin(), both.begin() + 100), tail);
  EXPECT_EQ(std::vector<uint8_t>(both.begin() + 100, both.end()), wrapped);
  EXPECT_EQ(ring().readOffset.load(), 50);
}

// The end mark wins over the 10 bytes still unread: the reader gets the mark, not the data.
TEST_F(LiveRingTest, EndMarkIsReportedAndResetStartsOver) {
  auto bytes = pattern(10, 0);
  liveRingWrite(ring(), bytes.data(), 10);
  liveRingEnd(ring());
  uint8_t buffer[16];
  EXPECT_EQ(liveRingRead(ring(), buffer, 16), kLiveRingEnded);
  // Bytes after the end are not counted: the stream has ended.
  liveRingWrite(ring(), bytes.data(), 10);
  EXPECT_EQ(liveRingRead(ring(), buffer, 16), kLiveRingEnded);

  LiveStreamRing& other = liveStreamRing(2);
  liveRingReset(other);
  liveRingWrite(other, bytes.data(), 10);
  liveRingReset(ring());
  EXPECT_EQ(ring().writeOffset.load(), 0);
  EXPECT_EQ(ring().readOffset.load(), 0);
  EXPECT_EQ(ring().unread.load(), 0);
  // Offset 5 held the value 5 from the first write, so 0 here shows that reset clears the stored
  // bytes as well as the counters.
  EXPECT_EQ(ring().data[5], 0);
  EXPECT_EQ(other.unread.load(), 10);  // the other ring is untouched
  EXPECT_EQ(other.data[5], 5);
  liveRingReset(other);
}

TEST_F(LiveRingTest, LockedRingGivesNothingAndDropsTheCount) {
  auto bytes = pattern(10, 0);
  liveRingWrite(ring(), bytes.data(), 10);
  ASSERT_TRUE(liveRingTryLock(ring()));
  uint8_t buffer[16];
  EXPECT_EQ(liveRingRead(ring(), buffer, 16), 0);  // no wait, no bytes
  EXPECT_FALSE(liveRingLock(ring()));              // gives up after its looks
  liveRingWrite(ring(), bytes.data(), 10);         // stored, count dropped
  liveRingUnlock(ring());
  // Both writes moved the offset, 10 + 10, but only the first was counted, so the read below
  // returns 10 bytes.
  EXPECT_EQ(ring().writeOffset.load(), 20);
  EXPECT_EQ(liveRingRead(ring(), buffer, 16), 10);
}

TEST_F(LiveRingTest, ReaderMoreThanARingBehindContinuesWithLiveBytes) {
  std::vector<uint8_t> block(1 << 20, 0xAA);
  int32_t written = 0;
  while (written <= kLiveRingSize) {
    liveRingWrite(ring(), block.data(), static_cast<int32_t>(block.size()));
    written += static_cast<int32_t>(block.size());
  }
  int32_t uncounted = ring().unread.load();
  EXPECT_GT(uncounted, kLiveRingSize);
  liveRingWrite(ring(), block.data(), 100);
  EXPECT_EQ(ring().unread.load(), uncounted);  // stored, not counted

  uint8_t buffer[256];
  // With more unread than the ring can hold, the oldest bytes are already overwritten. The read
  // returns nothing and moves the reader up to the writer.
  EXPECT_EQ(liveRingRead(ring(), buffer, 256), 0);
  EXPECT_EQ(ring().readOffset.load(), ring().writeOffset.load());
  auto fresh = pattern(40, 9);
  liveRingWrite(ring(), fresh.data(), 40);
  EXPECT_EQ(readAll(ring(), 256), fresh);
}

TEST_F(LiveRingTest, ConcurrentReaderSeesEveryByteInOrder) {
  constexpr int32_t kTotal = 3000000;
  std::thread writer([] {
    std::vector<uint8_t> piece(7000);
    int32_t sent = 0;
    while (sent < kTotal) {
      int32_t length = std::min<int32_t>(kTotal - sent, 1000 + sent % 6000);
      // Values repeat every 251 bytes, which does not divide the 4096-byte read buffer. A lost or
      // repeated buffer would shift the sequence by 80 and be noticed.
      for (int32_t i = 0; i < length; ++i) piece[static_cast<std::size_t>(i)] = static_cast<uint8_t>((sent + i) % 251);
      liveRingWrite(ring(), piece.data(), length);
      sent += length;
    }
    // The end mark drops what is unread, so the writer lets the reader catch up.
    while (ring().unread.load() > 0) std::this_thread::yield();
    liveRingEnd(ring());
  });
  std::vector<uint8_t> buffer(4096);
  int32_t received = 0;
  bool inOrder = true;
  for (;;) {
    int32_t got = liveRingRead(ring(), buffer.data(), static_cast<int32_t>(buffer.size()));
    // The mark is tested before the count is used, since adding it to the received total would
    // spoil the sum.
    if (got == kLiveRingEnded) break;
    for (int32_t i = 0; i < got; ++i) {
      inOrder = inOrder && buffer[static_cast<std::size_t>(i)] == (received + i) % 251;
    }
    received += got;
    if (got == 0) std::this_thread::yield();
  }
  writer.join();
  EXPECT_TRUE(inOrder);
  EXPECT_EQ(received, kTotal);
}

}  // namespace
