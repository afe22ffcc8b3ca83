#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Local file paths are not shown in the section documents: each is replaced
// by its media id (the CRC-32 of its bytes as a signed number), and the
// registry turns the id back into the path when the interface sends it.
struct MediaIdRegistry {
  static constexpr std::size_t kSlotCount = 4096;
  static constexpr std::size_t kMaxPath = 2047;
  struct Slot {
    char path[kMaxPath + 1];
    int32_t id;
  };
  Slot slots[kSlotCount];
  std::size_t fillCount = 0;
};

// The CRC-32 (zlib's) of PATH's bytes, as a signed 32-bit number.
int32_t mediaIdOf(std::string_view path);

// Stores PATH (cut to 2,047 characters) and returns its id. After 4,096
// registrations the slots are reused from the first.
int32_t registerMediaPath(std::string_view path);

// For cmd "VLC": a decimal PARAMS is a media id and becomes its registered
// path (false when no registered slot has that id); any other PARAMS is a
// path or address given as it stands. Other cmds leave PARAMS alone. True
// unless an unknown id was given.
bool resolveMediaParams(const std::string& cmd, std::string& params);

// The id as the documents show it ("%d").
std::string mediaIdText(int32_t id);

// The program's registry, for reading (its fill count and slots).
const MediaIdRegistry& mediaIdRegistry();
