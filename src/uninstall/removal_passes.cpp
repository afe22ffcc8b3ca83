#include "uninstall/removal_passes.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

namespace {

constexpr std::size_t kPathBufferSize = 4096;

// The directory path inside a header "./path:", or false for any other entry.
bool headerPath(const char* entry, const char** path, std::size_t* length) {
  const std::size_t size = std::strlen(entry);
  if (size < 3 || entry[0] != '.' || entry[1] != '/' || entry[size - 1] != ':') return false;
  *path = entry + 2;
  *length = size - 3;
  return true;
}

}  // namespace

void removeListedFiles(const char* const* entries, int folderFd) {
  char prefix[kMaxPrefixLength + 1] = "";
  // A block whose directory does not fit the prefix is passed over whole:
  // its names must never be deleted under another directory's prefix.
  bool blockUsable = true;

  for (const char* const* item = entries; *item != nullptr; ++item) {
    const char* entry = *item;
    if (entry[0] == '\0') continue;

    const char* dir = nullptr;
    std::size_t dirLength = 0;
    if (headerPath(entry, &dir, &dirLength)) {
      if (blockUsable && prefix[0] != '\0') unlinkat(folderFd, prefix, AT_REMOVEDIR);
      prefix[0] = '\0';
      const std::size_t prefixLength = dirLength == 0 ? 0 : dirLength + 1;
      blockUsable = prefixLength <= kMaxPrefixLength;
      if (blockUsable && dirLength > 0) {
        std::memcpy(prefix, dir, dirLength);
        prefix[dirLength] = '/';
        prefix[prefixLength] = '\0';
      }
      continue;
    }

    if (!blockUsable) continue;
    char path[kPathBufferSize];
    const std::size_t prefixLength = std::strlen(prefix);
    const std::size_t nameLength = std::strlen(entry);
    if (prefixLength + nameLength >= sizeof path) continue;
    std::memcpy(path, prefix, prefixLength);
    std::memcpy(path + prefixLength, entry, nameLength + 1);
    // Without AT_REMOVEDIR a directory's name fails here and stays for pass 2.
    unlinkat(folderFd, path, 0);
  }
}

void removeListedDirectories(const char* const* entries, int folderFd) {
  std::size_t count = 0;
  while (entries[count] != nullptr) ++count;

  for (std::size_t index = count; index-- > 2;) {
    const char* dir = nullptr;
    std::size_t dirLength = 0;
    if (!headerPath(entries[index], &dir, &dirLength)) continue;
    if (dirLength == 0 || dirLength > kMaxPrefixLength) continue;
    char path[kMaxPrefixLength + 1];
    std::memcpy(path, dir, dirLength);
    path[dirLength] = '\0';
    unlinkat(folderFd, path, AT_REMOVEDIR);
  }
}

void removeInstallation(const char* const* entries, int folderFd) {
  removeListedFiles(entries, folderFd);
  removeListedDirectories(entries, folderFd);
}
