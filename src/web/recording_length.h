#pragma once
#include <cstdint>
#include <string>

// How long the MPEG transport stream at PATH plays, in milliseconds: from
// the first to the last presentation time of its first stream that carries
// them, read from the first and the last 2 MiB of the file. -1 when the file
// cannot be read or holds no two such times.
int64_t transportStreamLengthMs(const std::string& path);
