/*
 * Works out how many filler packets a transport stream needs to reach a minimum byte rate, and
 * builds them.
 */
#include "stream/byte_rate_floor.h"

#include <cstring>

int nullPacketsOwed(int64_t bytesSincePicture, int periods, int64_t floorBitsPerSecond) {
  if (periods <= 0 || floorBitsPerSecond <= 0) return 0;
  // At 600000 bit/s one period wants 1250 bytes; with 500 sent, the missing 750 round up to 4
  // packets.
  const int64_t wanted = floorBitsPerSecond * periods / (8 * kFramePeriodsPerSecond);
  const int64_t missing = wanted - bytesSincePicture;
  if (missing <= 0) return 0;
  return static_cast<int>((missing + kTsPacketBytes - 1) / kTsPacketBytes);
}

void fillNullPackets(uint8_t* out, int count) {
  for (int i = 0; i < count; ++i) {
    uint8_t* packet = out + static_cast<std::ptrdiff_t>(i) * kTsPacketBytes;
    packet[0] = 0x47;
    packet[1] = 0x1F;  // PID 0x1FFF, the null packet
    packet[2] = 0xFF;
    packet[3] = 0x10;  // payload only
    std::memset(packet + 4, 0xFF, kTsPacketBytes - 4);
  }
}
