#pragma once
#include <cstdint>

// A still picture encodes to almost nothing, and renderers that wait for a
// byte count before they start, or judge a stream dead when bytes stop,
// stall on it. After each picture the live stream is topped up with MPEG-TS
// null packets (which every decoder skips) to a floor byte rate (the
// live_floor_kbit setting); they go out with the picture itself, so they add
// no delay.
constexpr int kTsPacketBytes = 188;
constexpr int kFramePeriodsPerSecond = 60;

// Null packets owed after a picture that stands for PERIODS frame periods,
// when BYTESSINCEPICTURE bytes (sound included) went out since the last one.
int nullPacketsOwed(int64_t bytesSincePicture, int periods, int64_t floorBitsPerSecond);
// Writes COUNT null packets (PID 0x1FFF) into OUT (COUNT x 188 bytes).
void fillNullPackets(uint8_t* out, int count);
