#pragma once
// Helpers shared by the cleaner's tests.
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace uninstall_test {

namespace fs = std::filesystem;

inline void writeFile(const fs::path& path, const std::string& text = "data") {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Every path below ROOT, relative and with "/", links not followed.
inline std::set<std::string> treeBelow(const fs::path& root) {
  std::set<std::string> paths;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
    paths.insert(fs::relative(it->path(), root).generic_string());
  return paths;
}

// The relative paths a list names: files under their block's directory, and
// the directories of the headers.
struct ListedPaths {
  std::vector<std::string> files;
  std::vector<std::string> directories;
};

inline ListedPaths listedPaths(const char* const* entries) {
  ListedPaths listed;
  std::string prefix;
  for (const char* const* item = entries; *item != nullptr; ++item) {
    const std::string entry = *item;
    if (entry.empty()) continue;
    if (entry.size() >= 3 && entry.starts_with("./") && entry.ends_with(":")) {
      const std::string dir = entry.substr(2, entry.size() - 3);
      listed.directories.push_back(dir);
      prefix = dir + "/";
      continue;
    }
    listed.files.push_back(prefix + entry);
  }
  return listed;
}

}  // namespace uninstall_test
