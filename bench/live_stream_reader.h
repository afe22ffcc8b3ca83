#pragma once
// A reader of the live stream of our own, as a second TV or a LAN client
// reads it: one HTTP GET, the body kept with the time each byte arrived,
// and as it comes the transport stream's own checks: packets in step
// (sync bytes 188 bytes apart), continuity counters per packet id, and the
// span of video time stamps received.
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "dlna/namespace_support.h"

namespace live_edge {

struct StreamRead {
  int status = 0;     // the HTTP status; 0 when no answer came
  std::string bytes;  // the body
  // (body offset, arrival) of every piece received, in order.
  std::vector<std::pair<std::size_t, std::chrono::system_clock::time_point>> arrivals;
  int lostSync = 0;          // places where packets were out of step
  int continuityErrors = 0;  // packets whose counter skipped
  double streamSeconds = 0;  // last video time stamp minus the first
  // Where the last video picture seen begins: the bytes before it hold
  // whole pictures only.
  std::size_t wholeBytes = 0;
  double readSeconds = 0;  // how long the reading took

  // When the byte at OFFSET arrived.
  std::optional<std::chrono::system_clock::time_point> arrivalOf(std::size_t offset) const {
    std::optional<std::chrono::system_clock::time_point> found;
    for (const auto& [start, at] : arrivals) {
      if (start > offset) break;
      found = at;
    }
    return found;
  }
};

// Follows the packets of a transport stream as its bytes come.
class PacketChecker {
 public:
  explicit PacketChecker(StreamRead& read) : read_(read) {}

  void take(std::size_t upTo) {
    const auto byte = [&](std::size_t at) { return static_cast<uint8_t>(read_.bytes[at]); };
    while (position_ + 188 <= upTo) {
      if (byte(position_) != 0x47) {
        if (!searching_) {
          ++read_.lostSync;
          searching_ = true;
          counters_.clear();  // a new start: the counters begin again
        }
        ++position_;
        continue;
      }
      if (searching_) {
        // In step again only where the next packet's sync byte follows.
        if (position_ + 2 * 188 > upTo) return;
        if (byte(position_ + 188) != 0x47) {
          ++position_;
          continue;
        }
        searching_ = false;
      }
      packet(reinterpret_cast<const uint8_t*>(read_.bytes.data()) + position_, position_);
      position_ += 188;
    }
  }

 private:
  void packet(const uint8_t* p, std::size_t at) {
    const int pid = ((p[1] & 0x1f) << 8) | p[2];
    if (pid == 0x1fff) return;
    const bool start = (p[1] & 0x40) != 0;
    const int adaptation = (p[3] >> 4) & 3;
    const int counter = p[3] & 0x0f;
    const bool payload = (adaptation & 1) != 0;
    if (payload) {
      const auto last = counters_.find(pid);
      const bool discontinuity = (adaptation & 2) && p[4] > 0 && (p[5] & 0x80);
      if (last != counters_.end() && !discontinuity && counter != ((last->second + 1) & 0x0f) &&
          counter != last->second)
        ++read_.continuityErrors;
      counters_[pid] = counter;
    }
    if (!start || !payload) return;
    std::size_t offset = 4;
    if (adaptation & 2) offset += 1 + p[4];
    if (offset + 14 > 188) return;
    const uint8_t* pes = p + offset;
    if (pes[0] != 0 || pes[1] != 0 || pes[2] != 1 || (pes[3] & 0xf0) != 0xe0) return;
    if ((pes[7] & 0x80) == 0) return;
    const int64_t pts = (static_cast<int64_t>(pes[9] & 0x0e) << 29) | (pes[10] << 22) |
                        ((pes[11] & 0xfe) << 14) | (pes[12] << 7) | (pes[13] >> 1);
    read_.wholeBytes = at;
    if (!firstPts_) firstPts_ = pts;
    int64_t span = pts - *firstPts_;
    if (span < 0) span += int64_t{1} << 33;
    read_.streamSeconds = std::max(read_.streamSeconds, static_cast<double>(span) / 90000.0);
  }

  StreamRead& read_;
  std::size_t position_ = 0;
  bool searching_ = false;
  std::map<int, int> counters_;
  std::optional<int64_t> firstPts_;
};

// GETs PATH from the server on PORT (in the namespace) and reads until
// STREAMSECONDS of video arrived or LIMIT passed.
inline StreamRead readLiveStream(int port, const std::string& path, double streamSeconds,
                                 std::chrono::milliseconds limit) {
  StreamRead read;
  const auto started = std::chrono::steady_clock::now();
  const auto deadline = started + limit;
  const int fd = ns_support::connectTo(port);
  if (fd < 0) return read;
  ns_support::sendAll(fd, "GET " + path + " HTTP/1.1\r\nHost: " + ns_support::kAddress + ":" +
                              std::to_string(port) +
                              "\r\nUser-Agent: live-edge-bench\r\nConnection: close\r\n\r\n");
  std::string head;
  PacketChecker checker(read);
  char buffer[65536];
  while (std::chrono::steady_clock::now() < deadline && read.streamSeconds < streamSeconds) {
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, 100) <= 0) continue;
    const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    const auto now = std::chrono::system_clock::now();
    if (read.status == 0) {
      head.append(buffer, static_cast<std::size_t>(got));
      const auto end = head.find("\r\n\r\n");
      if (end == std::string::npos) continue;
      read.status = head.size() > 12 ? std::atoi(head.c_str() + 9) : -1;
      read.arrivals.emplace_back(0, now);
      read.bytes = head.substr(end + 4);
      if (read.status != 200 && read.status != 206) break;
    } else {
      read.arrivals.emplace_back(read.bytes.size(), now);
      read.bytes.append(buffer, static_cast<std::size_t>(got));
    }
    checker.take(read.bytes.size());
  }
  close(fd);
  read.readSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return read;
}

}  // namespace live_edge
