/*
 * Redirects XDG_DATA_HOME to a temporary folder for the lifetime of one object and puts the
 * earlier state back afterwards. Environment variables belong to the whole process, so two such
 * objects must nest rather than overlap.
 */
#pragma once
// A fresh data folder for one test: XDG_DATA_HOME points at a temporary
// folder while the object lives.
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/paths.h"
#include "test_support.h"

namespace content_test {

inline void writeFile(const std::string& path, const std::string& bytes) {
  // The temporary stream closes at the end of this statement, so the bytes can be read back on
  // return.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string readFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

class DataFolder {
 public:
  DataFolder() {
    const char* old = std::getenv("XDG_DATA_HOME");
    if (old) old_ = old;
    // Tells a variable that was unset from one set to an empty string.
    hadOld_ = old != nullptr;
    setenv("XDG_DATA_HOME", home_.str().c_str(), 1);
    // Asked for only after the variable has changed, so the path lies in the temporary folder.
    path_ = dataFolderPath();
  }
  ~DataFolder() {
    if (hadOld_) {
      setenv("XDG_DATA_HOME", old_.c_str(), 1);
    } else {
      unsetenv("XDG_DATA_HOME");
    }
  }
  DataFolder(const DataFolder&) = delete;
  DataFolder& operator=(const DataFolder&) = delete;

  // The data folder, ending in "/".
  const std::string& path() const { return path_; }
  void write(const std::string& name, const std::string& bytes) const { writeFile(path_ + name, bytes); }
  std::string read(const std::string& name) const { return readFile(path_ + name); }

 private:
  test_support::TempDir home_;
  std::string path_;
  std::string old_;
  bool hadOld_ = false;
};

}  // namespace content_test
