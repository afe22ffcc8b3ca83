/*
 * Holds the program's one table of media paths with the ids that stand for them. registerMediaPath
 * fills a slot and hands out its id; resolveMediaParams later looks an id up and puts the path
 * back. Both take the catalogue lock, which is recursive, so a caller already holding it can
 * register paths.
 */
#include "content/media_id_registry.h"

#include <zlib.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "content/tile_catalogue.h"

namespace {

MediaIdRegistry registry;

// Optional leading blanks and a sign, then digits and nothing else.
bool isDecimalNumber(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  // Ids can be negative, so a sign must be accepted.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  if (i == text.size()) return false;
  for (; i < text.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

int32_t clampedNumber(const std::string& text) {
  errno = 0;
  const long long value = std::strtoll(text.c_str(), nullptr, 10);
  // strtoll stops at the limits of long long, so longer numbers are clamped here too:
  // "99999999999" gives 2147483647.
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

}  // namespace

int32_t mediaIdOf(std::string_view path) {
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32(crc, reinterpret_cast<const Bytef*>(path.data()), static_cast<uInt>(path.size()));
  // A CRC with its top bit set turns negative: 0xFFFFFFFF becomes -1.
  return static_cast<int32_t>(static_cast<uint32_t>(crc));
}

int32_t registerMediaPath(std::string_view path) {
  std::lock_guard guard(catalogueLock());
  if (registry.fillCount >= MediaIdRegistry::kSlotCount) registry.fillCount = 0;
  MediaIdRegistry::Slot& slot = registry.slots[registry.fillCount];
  const std::string_view kept = path.substr(0, MediaIdRegistry::kMaxPath);
  kept.copy(slot.path, kept.size());
  slot.path[kept.size()] = '\0';
  // Computed from the cut path, so that the id belongs to the text actually stored.
  slot.id = mediaIdOf(kept);
  ++registry.fillCount;
  return slot.id;
}

bool resolveMediaParams(const std::string& cmd, std::string& params) {
  if (cmd != "VLC") return true;
  // A Remote Media tile's address, or a path the interface sent as it is.
  if (!isDecimalNumber(params)) return true;
  const int32_t id = clampedNumber(params);
  std::lock_guard guard(catalogueLock());
  for (std::size_t i = 0; i < registry.fillCount; ++i) {
    if (registry.slots[i].id == id) {
      params = registry.slots[i].path;
      return true;
    }
  }
  return false;
}

std::string mediaIdText(int32_t id) { return std::to_string(id); }

const MediaIdRegistry& mediaIdRegistry() { return registry; }
