// removeMorvext itself, run in copies of the staged program folder.
//
// The copy runs from inside the folder it cleans, so its own file is in the
// list. Linux lets a running program's file be unlinked, so unlike on a
// system that locks running programs it is deleted with the rest.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "test_support.h"
#include "uninstall/installed_entries.h"
#include "uninstall_test_support.h"

namespace {

using test_support::TempDir;
using uninstall_test::listedPaths;
using uninstall_test::treeBelow;
using uninstall_test::writeFile;
namespace fs = std::filesystem;

const fs::path kProgramDir = MORVEXT_PROGRAM_DIR;

// Runs PROGRAM with WORKINGDIRECTORY as its current directory; its exit code.
int runCleaner(const fs::path& program, const fs::path& workingDirectory) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(workingDirectory.c_str()) != 0) _exit(126);
    execl(program.c_str(), "removeMorvext", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool absent(const fs::path& path) {
  std::error_code ignored;
  return fs::symlink_status(path, ignored).type() == fs::file_type::not_found;
}

// What running programs leave in the program folder; never in the list.
bool madeAtRunTime(const std::string& path) {
  return path == "morvext.log" || path == "console.log" || path == "cache" || path.starts_with("cache/") ||
         path.starts_with("Recordings/");
}

fs::path copyProgramFolder(const TempDir& dir) {
  const fs::path copy = dir.path() / "program";
  fs::copy(kProgramDir, copy, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  return copy;
}

TEST(RemoveMorvext, RemovesEverythingShippedAndKeepsTheFolder) {
  TempDir dir;
  const fs::path copy = copyProgramFolder(dir);
  ASSERT_TRUE(fs::exists(copy / "removeMorvext"));

  ASSERT_EQ(runCleaner(copy / "removeMorvext", copy), 0);

  const auto listed = listedPaths(installedEntries);
  for (const std::string& file : listed.files) EXPECT_TRUE(absent(copy / file)) << file;
  for (const std::string& directory : listed.directories) {
    const bool keptForRecordings = directory == "Recordings" && !fs::is_empty(kProgramDir / "Recordings");
    if (!keptForRecordings) {
      EXPECT_TRUE(absent(copy / directory)) << directory;
    }
  }
  EXPECT_TRUE(absent(copy / "removeMorvext")) << "its own file goes too";
  EXPECT_TRUE(fs::is_directory(copy));

  // Whatever is left was made at run time: everything staged is in the list.
  for (const std::string& left : treeBelow(copy))
    EXPECT_TRUE(madeAtRunTime(left) || left == "Recordings") << left << " is shipped but not listed";
}

TEST(RemoveMorvext, UnlistedFileKeepsItsFolderAndItsParents) {
  const auto listed = listedPaths(installedEntries);
  const auto depth = [](const std::string& path) { return std::count(path.begin(), path.end(), '/'); };
  const auto deepest = std::max_element(listed.directories.begin(), listed.directories.end(),
                                        [&](const auto& a, const auto& b) { return depth(a) < depth(b); });
  if (deepest == listed.directories.end()) GTEST_SKIP() << "the program folder has no subdirectory";

  TempDir dir;
  const fs::path copy = copyProgramFolder(dir);
  const fs::path keeper = copy / *deepest / "user-notes.txt";
  writeFile(keeper, "mine");

  ASSERT_EQ(runCleaner(copy / "removeMorvext", copy), 0);

  EXPECT_TRUE(fs::exists(keeper));
  std::set<std::string> ancestors;
  for (fs::path path = *deepest; !path.empty(); path = path.parent_path()) {
    ancestors.insert(path.generic_string());
    EXPECT_TRUE(fs::is_directory(copy / path)) << path;
  }
  for (const std::string& file : listed.files) {
    if (!ancestors.count(file)) {
      EXPECT_TRUE(absent(copy / file)) << file;
    }
  }
  EXPECT_TRUE(fs::is_directory(copy));
}

TEST(RemoveMorvext, FolderWithNoneOfTheFilesIsUnchanged) {
  TempDir dir;
  writeFile(dir.path() / "holiday.jpg", "picture");
  writeFile(dir.path() / "letters/2024/one.txt", "letter");
  const auto listed = listedPaths(installedEntries);
  for (const char* mine : {"holiday.jpg", "letters", "letters/2024", "letters/2024/one.txt"})
    ASSERT_EQ(std::find(listed.files.begin(), listed.files.end(), mine), listed.files.end()) << mine;
  const auto before = treeBelow(dir.path());

  ASSERT_EQ(runCleaner(kProgramDir / "removeMorvext", dir.path()), 0);

  EXPECT_EQ(treeBelow(dir.path()), before);
  std::ifstream letter(dir.path() / "letters/2024/one.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(letter), {}), "letter");

  TempDir empty;
  EXPECT_EQ(runCleaner(kProgramDir / "removeMorvext", empty.path()), 0);
  EXPECT_TRUE(fs::is_empty(empty.path()));
}

}  // namespace
