/*
 * Unpacks a zip archive with libzip, entry by entry in archive order. Each name is checked before
 * anything is made for it; then the entry becomes a folder, or is read whole into memory and
 * handed to an atomic file replace. A failed check, read or write ends the loop, and what was
 * unpacked before it stays in place.
 */
#include "content/interface_archive.h"

#include <sys/stat.h>
#include <zip.h>

#include <cstdio>
#include <string_view>

#include "platform/paths.h"

namespace {

constexpr zip_uint32_t kDosFolderAttribute = 0x10;

// Names that would reach outside the data folder.
bool isUnsafeName(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.front() == '\\') return true;
  if (name.size() >= 2 && name[1] == ':') return true;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    // Only a whole part counts: "UI/../x" is refused, "UI/a..b" is not. Both kinds of slash
    // separate parts.
    if (name.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

bool isFolderEntry(zip_t* archive, zip_uint64_t index, std::string_view name) {
  // back() needs a non-empty name; unpackInterface has already refused empty ones through
  // isUnsafeName.
  if (name.back() == '/') return true;
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) return false;
  // Unix entries carry the file mode in the upper 16 bits of the attributes, DOS entries a folder
  // flag in the low byte.
  if (system == ZIP_OPSYS_UNIX) return S_ISDIR(attributes >> 16);
  return system == ZIP_OPSYS_DOS && (attributes & kDosFolderAttribute) != 0;
}

bool isFolder(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool readEntry(zip_t* archive, zip_uint64_t index, std::string& bytes) {
  zip_file_t* entry = zip_fopen_index(archive, index, 0);
  if (!entry) return false;
  char buffer[65536];
  bool ok = true;
  for (;;) {
    const zip_int64_t got = zip_fread(entry, buffer, sizeof buffer);
    if (got < 0) ok = false;
    // Zero is the end of the entry and a negative count an error; both leave the loop, so the
    // entry is closed either way.
    if (got <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return zip_fclose(entry) == 0 && ok;
}

bool extractEntry(zip_t* archive, zip_uint64_t index, const std::string& path) {
  std::string bytes;
  // Writing starts only after the whole entry was read, so a read error leaves an existing file
  // untouched.
  return readEntry(archive, index, bytes) && platform::replaceFileAtomically(path, bytes);
}

}  // namespace

bool unpackInterface(const std::string& archivePath, const std::string& dataFolder) {
  int error = 0;
  zip_t* archive = zip_open(archivePath.c_str(), ZIP_RDONLY, &error);
  if (!archive) return false;
  mkdir((dataFolder + "UI").c_str(), 0755);

  const zip_int64_t count = zip_get_num_entries(archive, 0);
  bool ok = count >= 0;
  for (zip_int64_t i = 0; ok && i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t entry;
    zip_stat_init(&entry);
    if (zip_stat_index(archive, index, 0, &entry) != 0 || !(entry.valid & ZIP_STAT_NAME)) {
      ok = false;
      break;
    }
    const std::string_view name = entry.name;
    if (isUnsafeName(name)) {
      ok = false;
      break;
    }
    const std::string path = dataFolder + "/" + std::string(name);
    if (isFolderEntry(archive, index, name)) {
      // mkdir makes only the last level, so a parent folder must already exist or come earlier in
      // the archive.
      if (!isFolder(path)) mkdir(path.c_str(), 0755);
    } else if (!extractEntry(archive, index, path)) {
      std::printf("mz_zip_reader_extract_to_file() failed!\n");
      std::fflush(stdout);
      ok = false;
    }
  }
  zip_discard(archive);
  return ok;
}
