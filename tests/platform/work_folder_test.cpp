/*
 * Checks how a per-user program folder is filled from an installation folder and brought up to
 * date on later starts. Each test builds both folders under one temporary root, calls prepare()
 * once per simulated program start, and reads the results back from disk. An empty string from
 * prepare() means success; otherwise it holds the problem text. An upgrade is simulated by
 * rewriting the installed file between two starts.
 */
#include "platform/work_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// A missing file gives no value while an empty file gives "", so comparing the result with a text
// also fails when the file is absent.
std::optional<std::string> readText(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The temporary stream closes at the end of its statement, so the text is on disk before the next
// prepare() reads it.
void writeText(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

platform::WorkFolderLayout layout() {
  platform::WorkFolderLayout layout;
  layout.folders = {"Recordings", "Deep/Folder"};
  layout.copiedFiles = {"Config.txt", "Missing.txt"};
  layout.startFile = "morvext.conf";
  layout.startFileText = "# only your keys\n";
  return layout;
}

class WorkFolder : public ::testing::Test {
 protected:
  std::string prepare() {
    return platform::prepareWorkFolder(work_.string() + "/", install_.string() + "/", layout());
  }
  void install(const std::string& text) { writeText(install_ / "Config.txt", text); }
  std::optional<std::string> copy() const { return readText(work_ / "Config.txt"); }

  // Must stay declared before the two paths: members are initialised in declaration order, and
  // both are built from this one.
  test_support::TempDir root_;
  fs::path install_ = root_.path() / "install";
  fs::path work_ = root_.path() / "home" / "Morvext" / "program";
};

TEST_F(WorkFolder, FirstStartMakesTheFolderItsFoldersTheCopiesAndTheSettingsFile) {
  install("version 1\n");
  ASSERT_EQ(prepare(), "");
  struct stat info {};
  ASSERT_EQ(stat(work_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_TRUE(fs::is_directory(work_ / "Recordings"));
  EXPECT_TRUE(fs::is_directory(work_ / "Deep" / "Folder"));
  EXPECT_EQ(copy(), "version 1\n");
  // Nothing shipped, nothing copied.
  EXPECT_FALSE(fs::exists(work_ / "Missing.txt"));
  EXPECT_EQ(readText(work_ / "morvext.conf"), "# only your keys\n");
  // Nothing is written into the installation.
  EXPECT_EQ(std::distance(fs::directory_iterator(install_), {}), 1);
}

// What a newer installation does to a copy, by what the user did to it.
TEST_F(WorkFolder, ANewerInstallationReplacesOnlyCopiesTheUserLeftAlone) {
  struct Case {
    const char* what;
    std::optional<std::string> userText;  // written over the copy before the upgrade
    std::string expected;
  };
  const Case cases[] = {
      {"left alone: replaced", std::nullopt, "version 2\n"},
      {"changed: kept", "mine\n", "mine\n"},
      {"changed back to the old text: replaced", "version 1\n", "version 2\n"},
  };
  for (const Case& c : cases) {
    // Without this, the copy left by the previous case would make the next one start as an upgrade
    // instead of a first start.
    fs::remove_all(work_);
    install("version 1\n");
    ASSERT_EQ(prepare(), "") << c.what;
    if (c.userText) writeText(work_ / "Config.txt", *c.userText);
    install("version 2\n");
    ASSERT_EQ(prepare(), "") << c.what;
    EXPECT_EQ(copy(), c.expected) << c.what;
    // And a start after that changes nothing more.
    ASSERT_EQ(prepare(), "") << c.what;
    EXPECT_EQ(copy(), c.expected) << c.what;
  }
}

TEST_F(WorkFolder, AFileTheUserMadeBeforeAnyCopyIsKeptAndTheSettingsFileIsNeverRewritten) {
  writeText(work_ / "Config.txt", "made by hand\n");
  writeText(work_ / "morvext.conf", "http_port = 8081\n");
  install("version 1\n");
  ASSERT_EQ(prepare(), "");
  EXPECT_EQ(copy(), "made by hand\n");
  EXPECT_EQ(readText(work_ / "morvext.conf"), "http_port = 8081\n");
  // Once the user's file equals what is installed, it counts as a copy.
  writeText(work_ / "Config.txt", "version 1\n");
  // This start, with both texts equal, is the step under test: the later "version 2" then replaces
  // a file that began as the user's own.
  ASSERT_EQ(prepare(), "");
  install("version 2\n");
  ASSERT_EQ(prepare(), "");
  EXPECT_EQ(copy(), "version 2\n");
}

TEST_F(WorkFolder, AFolderThatCannotBeMadeIsNamed) {
  // A regular file named "home" blocks the path, so no folder can be created beneath it.
  writeText(root_.path() / "home", "a file where the folder should be");
  const std::string problem = prepare();
  EXPECT_NE(problem.find("cannot create the program folder " + work_.string()), std::string::npos)
      << problem;
}

}  // namespace
