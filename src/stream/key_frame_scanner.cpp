/*
 * Cuts the bytes into 188-byte packets and follows the PAT to the PMT and the PMT to the video
 * PID, holding the latest PAT's position until a video packet arrives. Packets split between calls
 * are joined in partial_ first. PIDs, position and count carry over from call to call, so bytes
 * must come in stream order and start on a packet boundary after a reset: nothing searches for the
 * sync byte.
 */
#include "stream/key_frame_scanner.h"

#include <cstring>

namespace {

constexpr std::size_t kPacket = 188;
constexpr uint8_t kSyncByte = 0x47;
constexpr int kPatPid = 0;
constexpr uint8_t kH264StreamType = 0x1B;

int pidOf(const uint8_t* packet) { return (packet[1] & 0x1F) << 8 | packet[2]; }
bool startsUnit(const uint8_t* packet) { return (packet[1] & 0x40) != 0; }

// Where the payload begins (kPacket when there is none).
std::size_t payloadOffset(const uint8_t* packet) {
  const int control = (packet[3] >> 4) & 3;
  if ((control & 1) == 0) return kPacket;
  std::size_t offset = 4;
  // The length byte does not count itself: a field of 7 puts the payload at 4 + 1 + 7 = 12.
  if (control & 2) offset += 1 + packet[4];
  return offset < kPacket ? offset : kPacket;
}

bool randomAccess(const uint8_t* packet) {
  const int control = (packet[3] >> 4) & 3;
  // With a field length of 0 there is no flags byte, so packet[5] would be something else.
  return (control & 2) && packet[4] > 0 && (packet[5] & 0x40) != 0;
}

// The section a packet starting a table carries: its start and its length
// (to the end of the packet when it claims more). Null when there is none.
const uint8_t* sectionOf(const uint8_t* packet, std::size_t& length) {
  std::size_t offset = payloadOffset(packet);
  if (offset >= kPacket) return nullptr;
  offset += 1 + packet[offset];  // the pointer field
  if (offset + 3 > kPacket) return nullptr;
  const std::size_t declared = 3 + ((packet[offset + 1] & 0x0F) << 8 | packet[offset + 2]);
  length = declared < kPacket - offset ? declared : kPacket - offset;
  return packet + offset;
}

// The PID of the first program's PMT in a PAT section; -1 when none.
int pmtPidOf(const uint8_t* section, std::size_t length) {
  if (length < 12 || section[0] != 0x00) return -1;
  // Entries lie between the 8 header bytes and the 4-byte CRC: a length of 16 holds exactly one.
  // Program 0 is skipped because it names the network PID, not a PMT.
  for (std::size_t at = 8; at + 4 <= length - 4; at += 4) {
    const int program = section[at] << 8 | section[at + 1];
    if (program != 0) return (section[at + 2] & 0x1F) << 8 | section[at + 3];
  }
  return -1;
}

// The PID of the H.264 stream in a PMT section; -1 when none.
int videoPidOf(const uint8_t* section, std::size_t length) {
  if (length < 16 || section[0] != 0x02) return -1;
  std::size_t at = 12 + ((section[10] & 0x0F) << 8 | section[11]);
  while (at + 5 <= length - 4) {
    const int pid = (section[at + 1] & 0x1F) << 8 | section[at + 2];
    if (section[at] == kH264StreamType) return pid;
    // Each entry is 5 bytes plus its descriptors, whose length is in its last 12 bits.
    at += 5 + ((section[at + 3] & 0x0F) << 8 | section[at + 4]);
  }
  return -1;
}

}  // namespace

void KeyFrameScanner::reset() { *this = KeyFrameScanner(); }

bool KeyFrameScanner::packet(const uint8_t* packet, int64_t position, int64_t& keyFrameStart) {
  if (packet[0] != kSyncByte) {
    tablesAt_ = -1;
    return false;
  }
  const int pid = pidOf(packet);
  std::size_t length = 0;
  if (pid == kPatPid && startsUnit(packet)) {
    if (const uint8_t* section = sectionOf(packet, length)) {
      const int pmt = pmtPidOf(section, length);
      if (pmt >= 0) pmtPid_ = pmt;
    }
    tablesAt_ = position;
  } else if (pid == pmtPid_ && startsUnit(packet)) {
    if (const uint8_t* section = sectionOf(packet, length)) {
      const int video = videoPidOf(section, length);
      if (video >= 0) videoPid_ = video;
    }
  } else if (pid == videoPid_) {
    const bool key = startsUnit(packet) && randomAccess(packet);
    if (key) ++keyFrames_;
    const bool withTables = key && tablesAt_ >= 0;
    keyFrameStart = tablesAt_;
    // Any video packet uses up the tables, so a key frame is reported only if no other video
    // packet came between the PAT and it.
    tablesAt_ = -1;
    return withTables;
  }
  return false;
}

int KeyFrameScanner::scan(const uint8_t* bytes, std::size_t length, int64_t position,
                          KeyFrame* found, int capacity) {
  int count = 0;
  auto look = [&](const uint8_t* whole, int64_t at) {
    int64_t start = -1;
    if (!packet(whole, at, start)) return;
    // Past the capacity, packets are still examined, so the PIDs and the key frame count stay
    // right.
    if (count < capacity) found[count] = {start, keyFrames_};
    ++count;
  };
  std::size_t used = 0;
  if (partialLength_ > 0) {
    used = kPacket - partialLength_ < length ? kPacket - partialLength_ : length;
    std::memcpy(partial_ + partialLength_, bytes, used);
    partialLength_ += used;
    if (partialLength_ < kPacket) return 0;
    // The packet began in an earlier call: with 100 bytes held, used is 88 and the start is
    // position - 100.
    look(partial_, position - static_cast<int64_t>(kPacket - used));
    partialLength_ = 0;
  }
  for (; used + kPacket <= length; used += kPacket) {
    look(bytes + used, position + static_cast<int64_t>(used));
  }
  // Fewer than 188 bytes are left here, so the rest fits partial_.
  partialLength_ = length - used;
  std::memcpy(partial_, bytes + used, partialLength_);
  return count < capacity ? count : capacity;
}
