#include "stream/live_stream_ring.h"

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Packet N of a test stream: a sync byte, then N, so a reader's bytes say
// which packets it got.
std::vector<uint8_t> packets(int64_t first, int64_t count) {
  std::vector<uint8_t> bytes(static_cast<std::size_t>(count * kTsPacketBytes));
  for (int64_t n = 0; n < count; ++n) {
    uint8_t* packet = bytes.data() + n * kTsPacketBytes;
    const int64_t number = first + n;
    packet[0] = 0x47;
    std::memcpy(packet + 1, &number, sizeof number);
    std::memset(packet + 9, static_cast<int>(number % 251), kTsPacketBytes - 9);
  }
  return bytes;
}

int64_t packetNumber(const uint8_t* packet) {
  int64_t number = 0;
  std::memcpy(&number, packet + 1, sizeof number);
  return number;
}

// The numbers of the whole packets in BYTES; -1 for one that is not intact.
std::vector<int64_t> numbersOf(const std::vector<uint8_t>& bytes) {
  std::vector<int64_t> numbers;
  for (std::size_t at = 0; at + kTsPacketBytes <= bytes.size(); at += kTsPacketBytes) {
    const int64_t number = packetNumber(&bytes[at]);
    bool intact = bytes[at] == 0x47;
    for (int i = 9; i < kTsPacketBytes; ++i) intact = intact && bytes[at + i] == number % 251;
    numbers.push_back(intact ? number : -1);
  }
  return numbers;
}

std::vector<int64_t> range(int64_t first, int64_t count) {
  std::vector<int64_t> numbers;
  for (int64_t n = first; n < first + count; ++n) numbers.push_back(n);
  return numbers;
}

class LiveRingTest : public ::testing::Test {
 public:
  void SetUp() override {
    liveRingReset(ring());
    liveRingTakeKeyFrameRequest(ring());
    written_ = 0;
  }
  void TearDown() override { ring().afterCopyForTests = nullptr; }
  LiveStreamRing& ring() { return *ring_; }

  // Appends COUNT packets; with KEYFRAME the first one starts a key frame.
  void writePackets(int64_t count, bool keyFrame = false) {
    const int64_t at = ring().written;
    const auto bytes = packets(written_, count);
    liveRingWrite(ring(), bytes.data(), static_cast<int32_t>(bytes.size()));
    if (keyFrame) liveRingMarkKeyFrame(ring(), at);
    written_ += count;
  }

  // What READER has to give now, as packet numbers; ENDED tells whether it
  // gave the end.
  static std::vector<int64_t> take(LiveRingReader& reader, bool* ended = nullptr,
                                   int32_t chunk = 64 * 1024) {
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> buffer(static_cast<std::size_t>(chunk));
    bool sawEnd = false;
    for (;;) {
      const int32_t got = reader.read(buffer.data(), chunk);
      if (got == kLiveRingEnded) sawEnd = true;
      if (got <= 0) break;
      bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + got);
    }
    if (ended) *ended = sawEnd;
    return numbersOf(bytes);
  }

  int64_t written_ = 0;  // packets of the current stream
  std::unique_ptr<LiveStreamRing> ring_ = std::make_unique<LiveStreamRing>();
};

// Where each kind of reader starts in a stream of 10 packets with a key
// frame at 3, which then gets 10 more with a key frame at 14.
TEST_F(LiveRingTest, EachKindOfReaderStartsWhereItShould) {
  struct Case {
    const char* name;
    LiveRingStart start;
    std::vector<int64_t> now;    // what it gets at once
    std::vector<int64_t> later;  // and after the next 10 packets
    bool asksForKeyFrame;
  };
  const Case cases[] = {
      {"a renderer waits for a key frame made for it", LiveRingStart::NewKeyFrame, {},
       range(14, 6), true},
      {"a probe gets the newest key frame at once", LiveRingStart::NewestKeyFrame, range(3, 7),
       range(10, 10), false},
      {"play after intro gets the stream from its start", LiveRingStart::StreamStart,
       range(0, 10), range(10, 10), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    writePackets(3);
    writePackets(7, true);
    LiveRingReader reader(ring(), c.start);
    EXPECT_EQ(take(reader), c.now);
    EXPECT_EQ(liveRingTakeKeyFrameRequest(ring()), c.asksForKeyFrame);
    writePackets(4);
    writePackets(6, true);
    EXPECT_EQ(take(reader), c.later);
  }
}

// A TV that connects while its output restarts: the encoder took its
// request for the old stream (or for another reader), so the reader asks
// again for as long as it waits, and starts at the key frame that follows.
TEST_F(LiveRingTest, AWaitingReaderAsksAgainUntilItsKeyFrameComes) {
  writePackets(5, true);
  LiveRingReader reader(ring(), LiveRingStart::NewKeyFrame);
  EXPECT_TRUE(liveRingTakeKeyFrameRequest(ring()));  // taken, no key frame made yet
  liveRingReset(ring());
  written_ = 0;
  writePackets(4);
  EXPECT_TRUE(take(reader).empty());
  EXPECT_TRUE(liveRingTakeKeyFrameRequest(ring()));  // asked again
  writePackets(6, true);
  EXPECT_EQ(take(reader), range(4, 6));
  EXPECT_FALSE(liveRingTakeKeyFrameRequest(ring()));  // no more once it reads
}

TEST_F(LiveRingTest, ReadersSeeWholePacketsOnlyAndAProbeWithoutKeyFrameAsksForOne) {
  LiveRingReader probe(ring(), LiveRingStart::NewestKeyFrame);
  EXPECT_TRUE(liveRingTakeKeyFrameRequest(ring()));
  const int64_t start = liveRingState(ring()).streamStart;
  const auto bytes = packets(0, 2);
  liveRingWrite(ring(), bytes.data(), 100);  // half a packet
  LiveRingReader reader(ring(), LiveRingStart::StreamStart);
  uint8_t buffer[4 * kTsPacketBytes];
  EXPECT_EQ(reader.read(buffer, sizeof buffer), 0);
  liveRingWrite(ring(), bytes.data() + 100, kTsPacketBytes + 88 - 100);  // one and a half
  liveRingMarkKeyFrame(ring(), start);
  EXPECT_EQ(reader.read(buffer, sizeof buffer), kTsPacketBytes);
  EXPECT_EQ(probe.read(buffer, sizeof buffer), kTsPacketBytes);
  liveRingWrite(ring(), bytes.data() + kTsPacketBytes + 88, kTsPacketBytes - 88);
  EXPECT_EQ(reader.read(buffer, sizeof buffer), kTsPacketBytes);
  EXPECT_EQ(packetNumber(buffer), 1);
}

TEST_F(LiveRingTest, TwoReadersAtDifferentSpeedsEachGetTheWholeStream) {
  writePackets(1, true);
  LiveRingReader fast(ring(), LiveRingStart::StreamStart);
  LiveRingReader slow(ring(), LiveRingStart::StreamStart);
  std::vector<int64_t> fastGot;
  std::vector<int64_t> slowGot;
  for (int round = 0; round < 50; ++round) {
    writePackets(7 + round % 5, round % 10 == 0);
    const auto f = take(fast);
    fastGot.insert(fastGot.end(), f.begin(), f.end());
    // The slow one takes one packet now and then, in pieces.
    if (round % 3 == 0) {
      std::vector<uint8_t> bytes(kTsPacketBytes);
      ASSERT_EQ(slow.read(bytes.data(), 100), 100);
      ASSERT_EQ(slow.read(bytes.data() + 100, 88), 88);
      slowGot.push_back(numbersOf(bytes)[0]);
    }
  }
  const auto rest = take(slow, nullptr, 1000);  // chunks that split packets
  slowGot.insert(slowGot.end(), rest.begin(), rest.end());
  EXPECT_EQ(fastGot, range(0, written_));
  EXPECT_EQ(slowGot, range(0, written_));
}

TEST_F(LiveRingTest, ReaderAWholeRingBehindMovesToTheNewestKeyFrame) {
  writePackets(10, true);
  LiveRingReader behind(ring(), LiveRingStart::StreamStart);
  std::vector<uint8_t> first(kTsPacketBytes);
  ASSERT_EQ(behind.read(first.data(), kTsPacketBytes), kTsPacketBytes);
  // More than the ring holds, with a key frame every 10,000 packets.
  const int64_t keyEvery = 10000;
  int64_t newestKey = 0;
  while (written_ < kLiveRingPackets + 25000) {
    if (written_ % keyEvery == 0) newestKey = written_;
    writePackets(keyEvery - written_ % keyEvery, written_ % keyEvery == 0);
  }
  writePackets(5);
  const auto got = take(behind);
  EXPECT_EQ(behind.overtaken(), 1);
  EXPECT_EQ(got, range(newestKey, written_ - newestKey));
}

TEST_F(LiveRingTest, CopyTheWriterOvertookIsDroppedAndTheReaderMovesOn) {
  writePackets(20, true);
  LiveRingReader reader(ring(), LiveRingStart::StreamStart);
  // While the reader copies packets 0 to 19, the writer goes round the ring
  // past them and writes a key frame.
  static LiveRingTest* test = nullptr;
  static int64_t keyFrame = 0;
  test = this;
  ring().afterCopyForTests = [](LiveStreamRing& copied) {
    copied.afterCopyForTests = nullptr;
    test->writePackets(kLiveRingPackets - 10);
    keyFrame = test->written_;
    test->writePackets(30, true);
  };
  std::vector<uint8_t> buffer(20 * kTsPacketBytes);
  EXPECT_EQ(reader.read(buffer.data(), static_cast<int32_t>(buffer.size())), 0);
  EXPECT_EQ(reader.overtaken(), 1);
  EXPECT_EQ(take(reader), range(keyFrame, 30));
}

TEST_F(LiveRingTest, EndReachesEveryReaderAlsoAfterTheNextStreamStarted) {
  const int64_t start = liveRingState(ring()).streamStart;
  writePackets(10, true);
  LiveRingReader early(ring(), LiveRingStart::StreamStart);
  LiveRingReader late(ring(), LiveRingStart::StreamStart);
  LiveRingReader waiting(ring(), LiveRingStart::NewKeyFrame);  // has taken nothing
  EXPECT_EQ(take(early), range(0, 10));
  uint8_t buffer[kTsPacketBytes];
  ASSERT_EQ(late.read(buffer, kTsPacketBytes), kTsPacketBytes);
  writePackets(5);
  liveRingEnd(ring());
  writePackets(3);  // after the end: no reader of this stream gets them

  bool ended = false;
  EXPECT_EQ(take(early, &ended), range(10, 5));
  EXPECT_TRUE(ended);
  EXPECT_EQ(take(early, &ended), std::vector<int64_t>{});
  EXPECT_TRUE(ended);
  LiveRingReader afterTheEnd(ring(), LiveRingStart::StreamStart);
  EXPECT_EQ(take(afterTheEnd, &ended), std::vector<int64_t>{});
  EXPECT_TRUE(ended) << "a new reader of an ended stream ends at once";

  // The next stream starts before the late reader came back: it still gets
  // the rest of its own stream and its end; the one that took nothing reads
  // the new stream.
  liveRingReset(ring());
  writePackets(4, true);
  EXPECT_EQ(take(late, &ended), range(1, 14));
  EXPECT_TRUE(ended);
  EXPECT_EQ(take(waiting, &ended), range(18, 4));
  EXPECT_FALSE(ended);
  EXPECT_EQ(liveRingState(ring()).streamStart - start, 18 * kTsPacketBytes)
      << "the next stream goes on where the last one's bytes stopped";
}

TEST_F(LiveRingTest, ReadersOnTheirOwnThreadsAreWokenAndGetEveryPacketInOrder) {
  constexpr int64_t kTotal = 20000;
  std::atomic<int> ready{0};
  auto readAll = [this, &ready](std::vector<int64_t>& numbers, int32_t chunk) {
    LiveRingReader reader(ring(), LiveRingStart::StreamStart);
    ++ready;
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> buffer(static_cast<std::size_t>(chunk));
    for (;;) {
      const int32_t got = reader.read(buffer.data(), chunk);
      if (got == kLiveRingEnded) break;
      if (got == 0) reader.waitForChange(1000);
      if (got > 0) bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + got);
    }
    numbers = numbersOf(bytes);
  };
  std::vector<int64_t> first;
  std::vector<int64_t> second;
  writePackets(1, true);
  std::thread one(readAll, std::ref(first), 4096);
  std::thread two(readAll, std::ref(second), 50000);
  while (ready.load() < 2) std::this_thread::yield();
  while (written_ < kTotal) {
    writePackets(std::min<int64_t>(kTotal - written_, 1 + written_ % 37), written_ % 600 == 0);
  }
  liveRingEnd(ring());
  one.join();
  two.join();
  EXPECT_EQ(first, range(0, kTotal));
  EXPECT_EQ(second, range(0, kTotal));
}

TEST_F(LiveRingTest, ResetOfOneRingLeavesTheOthers) {
  auto owned = std::make_unique<LiveStreamRing>();
  LiveStreamRing& other = *owned;
  liveRingReset(other);
  const auto bytes = packets(0, 3);
  liveRingWrite(other, bytes.data(), static_cast<int32_t>(bytes.size()));
  liveRingReset(ring());
  EXPECT_EQ(liveRingState(other).published - liveRingState(other).streamStart,
            3 * kTsPacketBytes);
  liveRingReset(other);
}

}  // namespace
