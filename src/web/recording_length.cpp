#include "web/recording_length.h"

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <optional>
#include <vector>

namespace {

constexpr std::size_t kPacketBytes = 188;
constexpr uint8_t kSyncByte = 0x47;
constexpr std::size_t kScanBytes = 2 * 1024 * 1024;
constexpr int64_t kPtsWrap = int64_t{1} << 33;

struct Pts {
  int pid = -1;
  int64_t ticks = 0;  // 90 kHz
};

// The PTS of the PES packet that starts in the transport packet at PACKET,
// if it starts there and carries one.
std::optional<Pts> packetPts(const uint8_t* packet) {
  if (packet[0] != kSyncByte || (packet[1] & 0x40) == 0) return std::nullopt;
  const int pid = ((packet[1] & 0x1F) << 8) | packet[2];
  const int adaptation = (packet[3] >> 4) & 0x3;
  if ((adaptation & 0x1) == 0) return std::nullopt;  // no payload
  std::size_t at = 4;
  if (adaptation == 0x3) at += 1 + packet[4];
  if (at + 14 > kPacketBytes) return std::nullopt;
  const uint8_t* pes = packet + at;
  if (pes[0] != 0 || pes[1] != 0 || pes[2] != 1) return std::nullopt;
  if ((pes[7] & 0x80) == 0) return std::nullopt;  // no PTS
  const uint8_t* p = pes + 9;
  const int64_t ticks = (int64_t{p[0] & 0x0E} << 29) | (int64_t{p[1]} << 22) |
                        (int64_t{p[2] & 0xFE} << 14) | (int64_t{p[3]} << 7) | (p[4] >> 1);
  return Pts{pid, ticks};
}

// Every PTS in BYTES, which start at a packet boundary of the file.
std::vector<Pts> ptsIn(const std::vector<uint8_t>& bytes) {
  std::vector<Pts> found;
  for (std::size_t at = 0; at + kPacketBytes <= bytes.size(); at += kPacketBytes)
    if (const std::optional<Pts> pts = packetPts(bytes.data() + at)) found.push_back(*pts);
  return found;
}

std::vector<uint8_t> readAt(std::ifstream& file, std::streamoff offset, std::size_t count) {
  std::vector<uint8_t> bytes(count);
  file.seekg(offset);
  file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(count));
  bytes.resize(file ? count : static_cast<std::size_t>(file.gcount()));
  file.clear();
  return bytes;
}

}  // namespace

int64_t transportStreamLengthMs(const std::string& path) {
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file) return -1;
  const std::streamoff size = file.tellg();
  if (size < static_cast<std::streamoff>(kPacketBytes)) return -1;
  const std::vector<Pts> head = ptsIn(readAt(file, 0, kScanBytes));
  if (head.empty()) return -1;
  const int pid = head.front().pid;
  // The tail from a packet boundary, so that a file cut mid-packet still
  // lines up.
  const std::streamoff packets = size / static_cast<std::streamoff>(kPacketBytes);
  const std::streamoff tailPackets =
      std::min<std::streamoff>(packets, static_cast<std::streamoff>(kScanBytes / kPacketBytes));
  const std::streamoff tailStart = (packets - tailPackets) * static_cast<std::streamoff>(kPacketBytes);
  const std::vector<Pts> tail = ptsIn(readAt(file, tailStart, static_cast<std::size_t>(size - tailStart)));
  // Pictures come in decoding order, so their times are not in order: the
  // least at the start, the greatest at the end.
  int64_t first = -1;
  for (const Pts& pts : head)
    if (pts.pid == pid && (first < 0 || pts.ticks < first)) first = pts.ticks;
  int64_t last = -1;
  for (const Pts& pts : tail)
    if (pts.pid == pid && pts.ticks > last) last = pts.ticks;
  if (first < 0 || last < 0) return -1;
  int64_t ticks = last - first;
  if (ticks < 0) ticks += kPtsWrap;  // the 33-bit clock wrapped once
  return ticks / 90;
}
