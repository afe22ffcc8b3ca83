#pragma once
// The renderer's decoded pictures as they are shown: gmediarender's video
// sink scales each picture to 128 x 72 I420 and writes it, in time with the
// pipeline clock (sync=true), into a named pipe; a thread of ours reads the
// pipe and notes when each picture arrived, what its lower half shows (mean
// Y, U, V) and the number its bars carry (a numbered film's frame, a
// time-coded page's clock). Waiters are woken by each new picture.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "source_clips.h"

namespace live_edge {

using Clock = std::chrono::steady_clock;
using WallClock = std::chrono::system_clock;

constexpr int kFeedWidth = 128;
constexpr int kFeedHeight = 72;
constexpr int kFeedScale = 1280 / kFeedWidth;
constexpr std::size_t kFeedLumaBytes = kFeedWidth * kFeedHeight;
constexpr std::size_t kFeedChromaBytes = kFeedLumaBytes / 4;
constexpr std::size_t kFeedPictureBytes = kFeedLumaBytes + 2 * kFeedChromaBytes;

// What one shown picture carries.
struct ShownPicture {
  Clock::time_point at;
  WallClock::time_point wallAt;
  double y = 0, u = 0, v = 0;  // means over the lower half
  int number = -1;             // -1 when the bars cannot be read
};

inline double secondsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}
inline double secondsBetween(WallClock::time_point from, WallClock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// The longest time between two pictures shown from FROM to TO (the whole
// time when none was).
inline double longestGap(const std::vector<ShownPicture>& pictures, Clock::time_point from,
                         Clock::time_point to) {
  double longest = 0;
  Clock::time_point previous = from;
  for (const ShownPicture& p : pictures) {
    if (p.at < from || p.at > to) continue;
    longest = std::max(longest, secondsBetween(previous, p.at));
    previous = p.at;
  }
  return std::max(longest, secondsBetween(previous, to));
}

// The number drawn as bars across the top half (the layout of
// makeNumberedClip: a white marker bar, then kNumberBits bars lowest bit
// first, white for 1) read from a 128 x 72 luma plane.
inline int barNumber(const uint8_t* luma) {
  constexpr double kWhite = 160.0, kBlack = 60.0;
  const int row = kNumberBarHeight / 2 / kFeedScale;
  int number = 0;
  for (int bar = 0; bar <= kNumberBits; ++bar) {
    const int column = (bar * kNumberBarPitch + 8 + kNumberBarWidth / 2) / kFeedScale;
    double sum = 0;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) sum += luma[(row + dy) * kFeedWidth + column + dx];
    const double level = sum / 9;
    if (level > kBlack && level < kWhite) return -1;
    const bool white = level >= kWhite;
    if (bar == 0 && !white) return -1;
    if (bar > 0 && white) number |= 1 << (bar - 1);
  }
  return number;
}

inline ShownPicture describePicture(const uint8_t* frame) {
  ShownPicture picture;
  const auto planeMean = [](const uint8_t* plane, int width, int fromRow, int toRow) {
    double sum = 0;
    for (int row = fromRow; row < toRow; ++row)
      for (int column = 0; column < width; ++column) sum += plane[row * width + column];
    return sum / (static_cast<double>(width) * (toRow - fromRow));
  };
  picture.y = planeMean(frame, kFeedWidth, kFeedHeight / 2 + 4, kFeedHeight - 4);
  picture.u =
      planeMean(frame + kFeedLumaBytes, kFeedWidth / 2, kFeedHeight / 4 + 2, kFeedHeight / 2 - 2);
  picture.v = planeMean(frame + kFeedLumaBytes + kFeedChromaBytes, kFeedWidth / 2,
                        kFeedHeight / 4 + 2, kFeedHeight / 2 - 2);
  picture.number = barNumber(frame);
  return picture;
}

class TvPictureFeed {
 public:
  explicit TvPictureFeed(const std::filesystem::path& pipe) : pipe_(pipe) {
    std::filesystem::remove(pipe_);
    if (mkfifo(pipe_.c_str(), 0600) != 0) return;
    // Opened for reading and writing, so that it never reads an end while
    // the renderer closes and opens its sink between two streams.
    fd_ = open(pipe_.c_str(), O_RDWR | O_CLOEXEC);
    if (fd_ >= 0) reader_ = std::thread([this] { read(); });
  }
  ~TvPictureFeed() {
    stopping_ = true;
    if (reader_.joinable()) reader_.join();
    if (fd_ >= 0) close(fd_);
    std::error_code ignored;
    std::filesystem::remove(pipe_, ignored);
  }
  TvPictureFeed(const TvPictureFeed&) = delete;
  TvPictureFeed& operator=(const TvPictureFeed&) = delete;

  bool ready() const { return fd_ >= 0; }

  // gmediarender's video pipeline that feeds this.
  std::string videoPipe() const {
    return "videoconvert ! videoscale ! video/x-raw,format=I420,width=" +
           std::to_string(kFeedWidth) + ",height=" + std::to_string(kFeedHeight) +
           " ! filesink sync=true buffer-mode=unbuffered location=" + pipe_.string();
  }

  std::size_t count() const {
    std::lock_guard lock(mutex_);
    return pictures_.size();
  }
  std::vector<ShownPicture> pictures() const {
    std::lock_guard lock(mutex_);
    return pictures_;
  }

  // The index of the first picture from FROM on for which MATCHES holds,
  // waiting for new ones until DEADLINE.
  std::optional<std::size_t> waitFor(std::size_t from,
                                     const std::function<bool(const ShownPicture&)>& matches,
                                     Clock::time_point deadline) const {
    std::unique_lock lock(mutex_);
    std::size_t next = from;
    for (;;) {
      for (; next < pictures_.size(); ++next)
        if (matches(pictures_[next])) return next;
      if (arrived_.wait_until(lock, deadline) == std::cv_status::timeout &&
          next == pictures_.size())
        return std::nullopt;
    }
  }

  // Waits until DEADLINE or until CHECK, given every picture so far, says
  // it has seen enough.
  void waitUntil(const std::function<bool(const std::vector<ShownPicture>&)>& check,
                 Clock::time_point deadline) const {
    std::unique_lock lock(mutex_);
    arrived_.wait_until(lock, deadline, [&] { return check(pictures_); });
  }

 private:
  void read() {
    std::vector<uint8_t> frame(kFeedPictureBytes);
    std::size_t filled = 0;
    while (!stopping_) {
      pollfd ready{fd_, POLLIN, 0};
      if (poll(&ready, 1, 100) <= 0) continue;
      const ssize_t got = ::read(fd_, frame.data() + filled, frame.size() - filled);
      if (got <= 0) continue;
      filled += static_cast<std::size_t>(got);
      if (filled < frame.size()) continue;
      filled = 0;
      ShownPicture picture = describePicture(frame.data());
      picture.at = Clock::now();
      picture.wallAt = WallClock::now();
      {
        std::lock_guard lock(mutex_);
        pictures_.push_back(picture);
      }
      arrived_.notify_all();
    }
  }

  std::filesystem::path pipe_;
  int fd_ = -1;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  mutable std::condition_variable arrived_;
  std::vector<ShownPicture> pictures_;
  std::thread reader_;
};

}  // namespace live_edge
