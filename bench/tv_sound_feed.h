#pragma once
// The renderer's decoded sound as it is played: gmediarender's audio sink
// writes it as 48 kHz mono S16 into a named pipe in time with the pipeline
// clock (sync=true, as the picture feed's sink), and a thread of ours reads
// the pipe and notes when each piece arrived. Where a sample stands in
// time is the earliest its piece of the stream could have been written:
// a piece read late (two in one read) does not move it. A piece that comes
// well after the sound before it had been played (the renderer started its
// stream again) begins a new stretch, timed on its own.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace live_edge {

class TvSoundFeed {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kRate = 48000;

  explicit TvSoundFeed(const std::filesystem::path& pipe) : pipe_(pipe) {
    std::filesystem::remove(pipe_);
    if (mkfifo(pipe_.c_str(), 0600) != 0) return;
    // Read and write, so that it never reads an end between two streams.
    fd_ = open(pipe_.c_str(), O_RDWR | O_CLOEXEC);
    if (fd_ >= 0) reader_ = std::thread([this] { read(); });
  }
  ~TvSoundFeed() {
    stopping_ = true;
    if (reader_.joinable()) reader_.join();
    if (fd_ >= 0) close(fd_);
    std::error_code ignored;
    std::filesystem::remove(pipe_, ignored);
  }
  TvSoundFeed(const TvSoundFeed&) = delete;
  TvSoundFeed& operator=(const TvSoundFeed&) = delete;

  bool ready() const { return fd_ >= 0; }

  // gmediarender's audio pipeline that feeds this.
  std::string audioPipe() const {
    return "audioconvert ! audioresample ! audio/x-raw,format=S16LE,channels=1,rate=" +
           std::to_string(kRate) + " ! filesink sync=true buffer-mode=unbuffered location=" +
           pipe_.string();
  }

  // When each beep began between FROM and TO: a sample louder than
  // THRESHOLD after at least QUIETSECONDS of samples that were not.
  std::vector<Clock::time_point> beepStarts(Clock::time_point from, Clock::time_point to,
                                            int threshold = 2000,
                                            double quietSeconds = 0.3) const {
    std::lock_guard lock(mutex_);
    std::vector<Clock::time_point> starts;
    const auto quietNeeded = static_cast<int64_t>(quietSeconds * kRate);
    int64_t quiet = 0;
    for (std::size_t i = 0; i < samples_.size(); ++i) {
      if (std::abs(samples_[i]) <= threshold) {
        ++quiet;
        continue;
      }
      if (quiet >= quietNeeded) {
        const Clock::time_point at = timeOf(static_cast<int64_t>(i));
        if (at >= from && at <= to) starts.push_back(at);
      }
      quiet = 0;
    }
    return starts;
  }

 private:
  struct Piece {
    int64_t firstSample;
    Clock::time_point arrived;
    int stretch;
  };

  static Clock::duration secondsOf(int64_t count) {
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(static_cast<double>(count) / kRate));
  }

  // The earliest start the pieces of its stretch around SAMPLE allow (two
  // seconds either side: the renderer's clock and ours do not drift apart
  // in that time).
  Clock::time_point timeOf(int64_t sample) const {
    const auto own = std::upper_bound(pieces_.begin(), pieces_.end(), sample,
                                      [](int64_t s, const Piece& p) { return s < p.firstSample; });
    const int stretch = own == pieces_.begin() ? 0 : std::prev(own)->stretch;
    Clock::time_point best = Clock::time_point::max();
    for (const Piece& piece : pieces_) {
      if (piece.stretch != stretch || std::llabs(piece.firstSample - sample) > 2 * kRate) continue;
      best = std::min(best, piece.arrived + secondsOf(sample - piece.firstSample));
    }
    return best;
  }

  void read() {
    // A sample split between two reads: its first byte waits in front.
    uint8_t bytes[16385];
    std::size_t carried = 0;
    while (!stopping_) {
      pollfd ready{fd_, POLLIN, 0};
      if (poll(&ready, 1, 100) <= 0) continue;
      const ssize_t got = ::read(fd_, bytes + carried, sizeof bytes - carried);
      if (got <= 0) continue;
      const auto arrived = Clock::now();
      const std::size_t total = carried + static_cast<std::size_t>(got);
      std::lock_guard lock(mutex_);
      const auto first = static_cast<int64_t>(samples_.size());
      int stretch = 0;
      if (!pieces_.empty()) {
        const Piece& last = pieces_.back();
        const auto played = last.arrived + secondsOf(first - last.firstSample);
        stretch = last.stretch + (arrived > played + std::chrono::milliseconds(250) ? 1 : 0);
      }
      pieces_.push_back({first, arrived, stretch});
      for (std::size_t i = 0; i + 1 < total; i += 2)
        samples_.push_back(static_cast<int16_t>(bytes[i] | (bytes[i + 1] << 8)));
      carried = total % 2;
      if (carried) bytes[0] = bytes[total - 1];
    }
  }

  std::filesystem::path pipe_;
  int fd_ = -1;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<int16_t> samples_;
  std::vector<Piece> pieces_;
  std::thread reader_;
};

}  // namespace live_edge
