/*
 * Indexes the files below the data folder's UI folder and looks requested paths up in that index.
 * Lookups compare names only with the index, so build() has to run first, and a file added later
 * is not found until it runs again. Content type and cache header are chosen separately, from the
 * name's ending.
 */
#include "web/interface_files.h"

#include <algorithm>
#include <filesystem>
#include <string_view>

#include "core/log.h"
#include "platform/paths.h"
#include "web/cache_policy.h"

namespace fs = std::filesystem;

namespace {

// The same form for index entries and requested names, so that they compare
// as texts.
std::string normalName(const std::string& name) {
  // Dots are resolved in the text alone: "UI/a/../b.png" becomes "UI/b.png", while "UI/../b.png"
  // leaves UI and so matches no index entry.
  std::error_code ignored;
  return fs::absolute(fs::path(name), ignored).lexically_normal().string();
}

void listFolder(const fs::path& folder, std::vector<std::string>& names) {
  // An error ends the walk of this folder quietly; names already gathered stay.
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const fs::directory_entry& entry = *it;
    std::error_code statusError;
    // Symbolic links to folders are not followed: they could loop.
    if (entry.is_directory(statusError) && !entry.is_symlink(statusError)) {
      listFolder(entry.path(), names);
    } else if (!entry.is_directory(statusError)) {
      names.push_back(normalName(entry.path().string()));
    }
  }
}

bool endsWith(std::string_view text, std::string_view suffix) {
  // The size test comes first because the unsigned subtraction would wrap for a shorter text.
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

void InterfaceFiles::build() {
  std::vector<std::string> found;
  listFolder(fs::path(dataFolderPath() + "UI"), found);
  index_.clear();
  for (const std::string& name : found) {
    if (name.size() > kMaxInterfaceFileName) {
      writeLogText("Interface file not served (name too long): ", name);
    } else if (index_.size() == kMaxInterfaceFiles) {
      writeLogText("Interface file not served (more than 2048 files): ", name);
    } else {
      index_.push_back(name);
    }
  }
}

const std::string* InterfaceFiles::find(const std::string& requestPath) const {
  const std::string name = normalName(dataFolderPath() + "UI/" + requestPath);
  const auto found = std::find(index_.begin(), index_.end(), name);
  // The pointer leads into the index, so do not keep it across a build().
  return found == index_.end() ? nullptr : &*found;
}

InterfaceFileKind interfaceFileKind(const std::string& name) {
  struct Row {
    std::string_view suffix;
    InterfaceFileKind kind;
  };
  static const Row rows[] = {
      {".jpg", {"image/jpeg", kDayCacheHeader, false}},
      {".png", {"image/png", kDayCacheHeader, false}},
      {".svg", {"image/svg+xml", kDayCacheHeader, false}},
      {".mpg", {"video/mpg", kDayCacheHeader, false}},
      {".ogg", {"video/ogg", kDayCacheHeader, false}},
      {".js", {"text/javascript", kDayCacheHeader, false}},
      {".map", {"text/javascript", kDayCacheHeader, false}},
      {".css", {"text/css", kDayCacheHeader, false}},
      {".json", {"application/json", kNoCacheHeader, false}},
  };
  // The comparison is case-sensitive: "A.JPG" matches no row and gets the HTML default below.
  for (const Row& row : rows)
    if (endsWith(name, row.suffix)) return row.kind;
  return {"text/html; charset=ISO-8859-1", kNoCacheHeader, true};
}
