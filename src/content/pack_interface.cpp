// Build tool: packs the interface folder into the bundled UI.zip, every entry
// under "UI/", each folder's entry before the files in it, and writes the
// 8-digit version stamp of that content.
//
//   morvext_pack_interface UI_FOLDER ARCHIVE STAMP_FILE
//
// A top-level CMakeLists.txt and names that begin with "." are left out.
#include <zip.h>

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Fixed entry times keep the archive the same for the same content.
constexpr time_t kEntryTime = 1577836800;  // 2020-01-01

struct Entry {
  std::string name;  // inside the archive, "UI/..."; folders end in "/"
  fs::path source;   // empty for folders
};

void collect(const fs::path& folder, const std::string& prefix, bool top,
             std::vector<Entry>& entries) {
  std::vector<fs::directory_entry> children;
  for (const auto& child : fs::directory_iterator(folder)) {
    const std::string name = child.path().filename().string();
    if (name.empty() || name.front() == '.') continue;
    if (top && name == "CMakeLists.txt") continue;
    children.push_back(child);
  }
  std::sort(children.begin(), children.end(),
            [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
  // Files first, then each subfolder with its own entry ahead of its content.
  for (const auto& child : children) {
    if (!child.is_directory()) {
      entries.push_back({prefix + child.path().filename().string(), child.path()});
    }
  }
  for (const auto& child : children) {
    if (child.is_directory()) {
      const std::string name = prefix + child.path().filename().string() + "/";
      entries.push_back({name, {}});
      collect(child.path(), name, false, entries);
    }
  }
}

std::string readFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// FNV-1a over every name and content, folded to eight decimal digits.
std::string stampOf(const std::vector<Entry>& entries) {
  uint64_t hash = 14695981039346656037ull;
  auto mix = [&hash](const std::string& bytes) {
    for (const unsigned char c : bytes) {
      hash ^= c;
      hash *= 1099511628211ull;
    }
    hash ^= 0xff;
    hash *= 1099511628211ull;
  };
  for (const Entry& entry : entries) {
    mix(entry.name);
    if (!entry.source.empty()) mix(readFile(entry.source));
  }
  char text[16];
  std::snprintf(text, sizeof text, "%08" PRIu64, hash % 100000000u);
  return text;
}

bool writeArchive(const std::vector<Entry>& entries, const std::string& path) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!archive) {
    std::fprintf(stderr, "cannot create %s (libzip error %d)\n", path.c_str(), error);
    return false;
  }
  for (const Entry& entry : entries) {
    zip_int64_t index = -1;
    if (entry.source.empty()) {
      index = zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_UTF_8);
    } else {
      zip_source_t* source = zip_source_file(archive, entry.source.c_str(), 0, -1);
      if (source) index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
      if (index < 0 && source) zip_source_free(source);
    }
    if (index < 0 || zip_file_set_mtime(archive, static_cast<zip_uint64_t>(index), kEntryTime, 0) != 0) {
      std::fprintf(stderr, "cannot add %s: %s\n", entry.name.c_str(), zip_strerror(archive));
      zip_discard(archive);
      return false;
    }
  }
  if (zip_close(archive) != 0) {
    std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), zip_strerror(archive));
    zip_discard(archive);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s UI_FOLDER ARCHIVE STAMP_FILE\n", argv[0]);
    return 2;
  }
  const fs::path folder = argv[1];
  const std::string archivePath = argv[2];
  const std::string stampPath = argv[3];

  std::vector<Entry> entries{{"UI/", {}}};
  std::error_code failed;
  try {
    collect(folder, "UI/", true, entries);
  } catch (const fs::filesystem_error& error) {
    std::fprintf(stderr, "cannot read %s: %s\n", folder.c_str(), error.what());
    return 1;
  }
  fs::create_directories(fs::path(archivePath).parent_path(), failed);
  fs::remove(archivePath, failed);
  if (!writeArchive(entries, archivePath)) return 1;

  std::ofstream stamp(stampPath, std::ios::binary | std::ios::trunc);
  stamp << stampOf(entries);
  if (!stamp.flush()) {
    std::fprintf(stderr, "cannot write %s\n", stampPath.c_str());
    return 1;
  }
  return 0;
}
