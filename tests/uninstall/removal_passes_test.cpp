// The two passes over small lists in a temporary folder.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.h"
#include "uninstall/removal_passes.h"
#include "uninstall_test_support.h"

namespace {

using test_support::TempDir;
using uninstall_test::treeBelow;
using uninstall_test::writeFile;
namespace fs = std::filesystem;

// "bin" is named in the first block and holds a directory of its own, so
// only the backward pass can remove it.
const char* const kList[] = {
    "bin", "docs", "link", "readme.txt",
    "", "./bin:", "lib", "tool",
    "", "./bin/lib:", "plugin.so",
    "", "./docs:", "guide.html",
    nullptr};

const std::vector<std::string> kInstalledFiles = {"bin/tool", "bin/lib/plugin.so", "docs/guide.html",
                                                  "readme.txt"};

class FolderFd {
 public:
  explicit FolderFd(const fs::path& path) : fd_(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
  ~FolderFd() {
    if (fd_ >= 0) close(fd_);
  }
  FolderFd(const FolderFd&) = delete;
  FolderFd& operator=(const FolderFd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Installs the fixture (with a link pointing at a file outside) and returns
// the outside file.
fs::path installFixture(const TempDir& dir, const std::vector<std::string>& skipped = {}) {
  for (const std::string& file : kInstalledFiles) {
    if (std::find(skipped.begin(), skipped.end(), file) == skipped.end()) writeFile(dir.path() / "install" / file);
  }
  const fs::path outside = dir.path() / "outside.txt";
  writeFile(outside);
  fs::create_symlink(outside, dir.path() / "install" / "link");
  return outside;
}

TEST(RemovalPasses, RemovesListedFilesAndEmptiedDirectoriesOnly) {
  struct Case {
    const char* what;
    std::vector<std::string> extraFiles;
    std::vector<std::string> missingFiles;
    std::set<std::string> remaining;
  };
  const std::vector<Case> cases = {
      {"complete installation", {}, {}, {}},
      {"unlisted file at the top", {"notes.txt"}, {}, {"notes.txt"}},
      {"unlisted file keeps its folder and parents", {"bin/lib/user.cfg"}, {}, {"bin", "bin/lib", "bin/lib/user.cfg"}},
      {"unlisted file in the last block", {"docs/mine.txt"}, {}, {"docs", "docs/mine.txt"}},
      {"partly installed", {}, {"bin/tool", "docs/guide.html"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const fs::path outside = installFixture(dir, c.missingFiles);
    for (const std::string& file : c.extraFiles) writeFile(dir.path() / "install" / file);

    FolderFd folder(dir.path() / "install");
    ASSERT_GE(folder.get(), 0);
    removeInstallation(kList, folder.get());

    EXPECT_TRUE(fs::is_directory(dir.path() / "install"));
    EXPECT_EQ(treeBelow(dir.path() / "install"), c.remaining);
    EXPECT_TRUE(fs::exists(outside)) << "a listed link is removed, never what it points at";
  }
}

TEST(RemovalPasses, DirectoryNamedInFirstBlockGoesInBackwardPass) {
  TempDir dir;
  installFixture(dir);
  FolderFd folder(dir.path() / "install");
  ASSERT_GE(folder.get(), 0);

  removeListedFiles(kList, folder.get());
  // "bin" still held "lib" when its block ended; "docs" is the last block.
  EXPECT_EQ(treeBelow(dir.path() / "install"), (std::set<std::string>{"bin", "docs"}));

  removeListedDirectories(kList, folder.get());
  EXPECT_EQ(treeBelow(dir.path() / "install"), std::set<std::string>{});
}

TEST(RemovalPasses, FolderWithoutListedFilesIsUnchanged) {
  TempDir dir;
  writeFile(dir.path() / "holiday.jpg", "picture");
  writeFile(dir.path() / "letters/bin/tool", "not ours");
  FolderFd folder(dir.path());
  removeInstallation(kList, folder.get());
  EXPECT_EQ(treeBelow(dir.path()),
            (std::set<std::string>{"holiday.jpg", "letters", "letters/bin", "letters/bin/tool"}));
}

// A relative directory path of exactly LENGTH characters, in parts short
// enough for any file system.
std::string pathOfLength(std::size_t length) {
  std::string path;
  while (path.size() < length) {
    if (!path.empty()) path += '/';
    path += std::string(std::min<std::size_t>(200, length - path.size()), 'd');
  }
  return path;
}

TEST(RemovalPasses, BlockWhosePrefixDoesNotFitIsPassedOverWhole) {
  // The longest usable directory path leaves room for the "/" of the prefix.
  const std::string longest = pathOfLength(kMaxPrefixLength - 1);
  const std::string tooLong = pathOfLength(kMaxPrefixLength);
  ASSERT_EQ(longest.size(), kMaxPrefixLength - 1);
  ASSERT_EQ(tooLong.size(), kMaxPrefixLength);
  const std::string longestHeader = "./" + longest + ":";
  const std::string tooLongHeader = "./" + tooLong + ":";
  const char* const list[] = {"", "./d:", "x", "", longestHeader.c_str(), "f",
                              "", tooLongHeader.c_str(), "victim", nullptr};

  TempDir dir;
  writeFile(dir.path() / "d/x");
  writeFile(dir.path() / "d/victim");
  writeFile(dir.path() / "victim");
  writeFile(dir.path() / longest / "f");
  writeFile(dir.path() / tooLong / "victim");

  FolderFd folder(dir.path());
  removeInstallation(list, folder.get());

  EXPECT_FALSE(fs::exists(dir.path() / "d/x"));
  EXPECT_FALSE(fs::exists(dir.path() / longest / "f"));
  EXPECT_FALSE(fs::exists(dir.path() / longest));
  // The names after the oversized header are deleted nowhere: not under the
  // previous block's directory, not at the top, not in a cut-short path.
  EXPECT_TRUE(fs::exists(dir.path() / "d/victim"));
  EXPECT_TRUE(fs::exists(dir.path() / "victim"));
  EXPECT_TRUE(fs::exists(dir.path() / tooLong / "victim"));
}

}  // namespace
