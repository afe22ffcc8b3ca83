/*
 * Receives audio blocks and direct pictures through message windows and keeps them for a test to
 * examine. The window callbacks store under one mutex, and the readers return copies made under
 * the same mutex, so a test can inspect them while more arrive. Pictures replace one another and
 * are counted, while audio blocks pile up in order of arrival. The pixel helpers at the end read
 * colours out of a stored picture message.
 */
#pragma once
// The main program's three capture sink windows as a test stands in for
// them: they keep what arrives and answer 1.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/capture_messages.h"
#include "platform/clock.h"
#include "platform/message_window.h"

namespace test_support {

struct ReceivedBlock {
  AudioBlockHeader header;
  // Size of the whole message, header included, to compare with the header's totalSize.
  std::size_t messageBytes = 0;
  std::vector<int16_t> samples;
  double arrivedMs = 0;  // preciseClockMs() when it came
};

class FakeCaptureSinks {
 public:
  FakeCaptureSinks()
      : audio_(kAudioSinkClass, kAudioSinkTitle,
               [this](const platform::IncomingMessage& m) { return onAudio(m); },
               platform::Dispatch::Listener),
        direct_(kDirectPictureSinkClass, kDirectPictureSinkTitle,
                [this](const platform::IncomingMessage& m) { return onPicture(m); },
                platform::Dispatch::Listener) {}

  int64_t pictureCount() {
    std::lock_guard lock(mutex_);
    return pictures_;
  }
  std::vector<uint8_t> lastPicture() {
    std::lock_guard lock(mutex_);
    return lastPicture_;
  }
  std::vector<ReceivedBlock> blocks() {
    std::lock_guard lock(mutex_);
    return blocks_;
  }
  // Waits until the last picture passes CHECK; false after the time.
  bool waitForPicture(const std::function<bool(const std::vector<uint8_t>&)>& check,
                      std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      // Looks at the latest picture every 50 ms, so one replaced between two looks is not checked.
      // CHECK runs on a copy, without the mutex held.
      const std::vector<uint8_t> picture = lastPicture();
      if (!picture.empty() && check(picture)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

 private:
  platform::LResult onAudio(const platform::IncomingMessage& message) {
    const auto header = decodeAudioBlockHeader(message.data.data(), message.data.size());
    if (!header) return 0;
    ReceivedBlock block;
    block.header = *header;
    block.messageBytes = message.data.size();
    block.arrivedMs = preciseClockMs();
    // Counts 16-bit values, not frames: 3,528 bytes after the header give 1,764. An odd last byte
    // is dropped.
    block.samples.resize((message.data.size() - kCaptureHeaderBytes) / 2);
    std::memcpy(block.samples.data(), message.data.data() + kCaptureHeaderBytes,
                block.samples.size() * 2);
    std::lock_guard lock(mutex_);
    // Bounds the memory of a long run: later blocks are dropped but still answered with 1.
    if (blocks_.size() < 20000) blocks_.push_back(std::move(block));
    return 1;
  }
  platform::LResult onPicture(const platform::IncomingMessage& message) {
    std::lock_guard lock(mutex_);
    ++pictures_;
    // Kept with its header, which directPixel skips.
    lastPicture_ = message.data;
    return 1;
  }

  std::mutex mutex_;
  int64_t pictures_ = 0;
  std::vector<uint8_t> lastPicture_;
  std::vector<ReceivedBlock> blocks_;
  // The windows are declared last, so they are created after the mutex and data their callbacks
  // use, and destroyed before them.
  platform::MessageWindow audio_;
  platform::MessageWindow direct_;
};

// The red, green, blue of pixel (x, y) of a direct picture, y counted from
// the top of the page.
struct Rgb {
  int r, g, b;
};
inline Rgb directPixel(const std::vector<uint8_t>& message, int x, int y) {
  // Rows are stored bottom first: with 720 rows, y = 100 is stored row 619. Nothing is
  // range-checked, so the message must hold a full picture.
  const std::size_t row = static_cast<std::size_t>(kDirectPictureHeight - 1 - y);
  const uint8_t* p = message.data() + kCaptureHeaderBytes + (row * kDirectPictureWidth + x) * 4;
  return {p[0], p[1], p[2]};
}
// Compares channel by channel, leaving room for small colour shifts: at 12, a 243 matches 255 and
// a 242 does not.
inline bool near(Rgb a, Rgb b, int tolerance = 12) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
         std::abs(a.b - b.b) <= tolerance;
}

}  // namespace test_support
