/*
 * Brings a user's writable folder in line with an installation while keeping the user's edits.
 * prepareWorkFolder makes the folders first, then decides per copied file from the shipped text,
 * the user's text and the checksum recorded at the last copy; the record is saved after the
 * copies, and the start file comes last. The first failure ends the run with its message, and a
 * later run goes on from what is on disk.
 */
#include "platform/work_folder.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "platform/paths.h"

namespace platform {
namespace {

std::optional<std::string> readText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// FNV-1a, 64 bits, as 16 hex digits: tells an unchanged copy from an edited
// one; nothing here guards against someone who wants a collision.
std::string checksumText(const std::string& text) {
  uint64_t hash = 14695981039346656037ull;
  for (const unsigned char byte : text) {
    hash ^= byte;
    hash *= 1099511628211ull;
  }
  char digits[17];
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
  return digits;
}

// "<checksum> <name>" lines.
std::map<std::string, std::string> readRecord(const std::string& path) {
  std::map<std::string, std::string> record;
  std::istringstream lines(readText(path).value_or(""));
  std::string line;
  while (std::getline(lines, line)) {
    const auto blank = line.find(' ');
    // A checksum has 16 digits, so the first blank must be at index 16; other lines are dropped.
    // The name may hold blanks itself.
    if (blank == 16 && blank + 1 < line.size()) {
      record[line.substr(blank + 1)] = line.substr(0, blank);
    }
  }
  return record;
}

std::string recordText(const std::map<std::string, std::string>& record) {
  std::string text;
  for (const auto& [name, checksum] : record) text += checksum + " " + name + "\n";
  return text;
}

// mkdir -p, the folders made with mode 0700; false when PATH is no folder.
bool makeFolder(const std::string& path) {
  // The search starts at 1 to step over a leading "/": "/a/b" makes "/a", then "/a/b". EEXIST also
  // comes for a plain file, so the stat at the end decides.
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    if (!part.empty() && mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) break;
  }
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string withoutSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

std::string prepareWorkFolder(const std::string& workFolder, const std::string& installFolder,
                              const WorkFolderLayout& layout) {
  if (!makeFolder(withoutSlash(workFolder))) {
    return "cannot create the program folder " + withoutSlash(workFolder) + ": " +
           std::strerror(errno);
  }
  for (const std::string& folder : layout.folders) {
    if (!makeFolder(workFolder + folder)) {
      return "cannot create " + workFolder + folder + ": " + std::strerror(errno);
    }
  }

  const std::string recordPath = workFolder + kCopiesRecordFile;
  std::map<std::string, std::string> record = readRecord(recordPath);
  // Built from the parsed record, not the raw file; the map's sorted order makes equal records
  // give equal text, so an unchanged one is not written again.
  const std::string recordBefore = recordText(record);
  for (const std::string& name : layout.copiedFiles) {
    const auto installed = readText(installFolder + name);
    if (!installed) continue;  // nothing shipped to copy
    const std::string shipped = checksumText(*installed);
    const auto own = readText(workFolder + name);
    const auto remembered = record.find(name);
    // With A recorded and B shipped, a file that still has checksum A is replaced and B recorded;
    // one with checksum C is left alone. A file without a record never counts as unchanged.
    const bool unchangedCopy =
        own && remembered != record.end() && checksumText(*own) == remembered->second;
    if (!own || (unchangedCopy && remembered->second != shipped)) {
      if (!replaceFileAtomically(workFolder + name, *installed)) {
        return "cannot write " + workFolder + name;
      }
      record[name] = shipped;
    } else if (*own == *installed) {
      // This also restores the record when an earlier run copied the file but ended before saving
      // it.
      record[name] = shipped;  // the same text, however it came there
    }
    // Otherwise the user changed it: it stays as it is.
  }
  const std::string recordAfter = recordText(record);
  if (recordAfter != recordBefore && !replaceFileAtomically(recordPath, recordAfter)) {
    return "cannot write " + recordPath;
  }

  if (!layout.startFile.empty()) {
    const std::string path = workFolder + layout.startFile;
    struct stat info {};
    // lstat does not follow links, so even a link whose target is missing counts as present and is
    // not replaced.
    if (lstat(path.c_str(), &info) != 0 && !replaceFileAtomically(path, layout.startFileText)) {
      return "cannot write " + path;
    }
  }
  return {};
}

}  // namespace platform
