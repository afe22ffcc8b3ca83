/*
 * Checks where the platform layer puts its data, runtime and documents folders and how it replaces
 * a file as a whole. Each test works in a temporary folder of its own. The folder tests point the
 * XDG variables, HOME or PATH into it through ScopedEnv, which puts the old values back when it
 * goes out of scope, so the results do not depend on the folders of the user running the tests.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform_test_support.h"

namespace {

namespace fs = std::filesystem;
using platform_test::readFile;
using platform_test::ScopedEnv;

TEST(PathsTest, DataFolderIsMadeUnderXdgDataHomeAndOpensOnlyTheFourModes) {
  test_support::TempDir data;
  // Nothing has made "deeper" yet, so the call below must create the missing parent as well as the
  // last folder.
  ScopedEnv env("XDG_DATA_HOME", data.str() + "/deeper");
  EXPECT_EQ(dataFolderPath(), data.str() + "/deeper/Morvext/");
  EXPECT_TRUE(fs::is_directory(data.path() / "deeper" / "Morvext"));

  std::FILE* file = openDataFile("notes.txt", "w");
  ASSERT_NE(file, nullptr);
  std::fputs("hello", file);
  std::fclose(file);
  EXPECT_EQ(readFile(data.str() + "/deeper/Morvext/notes.txt"), "hello");
  for (const char* mode : {"r", "rb"}) {
    file = openDataFile("notes.txt", mode);
    EXPECT_NE(file, nullptr) << mode;
    if (file) std::fclose(file);
  }
  // "w+" would empty notes.txt if it got as far as opening it, so reading "hello" again at the end
  // shows that the refusal comes before the file is touched.
  for (const char* mode : {"a", "r+", "w+", "", "x"}) {
    EXPECT_EQ(openDataFile("notes.txt", mode), nullptr) << mode;
  }
  EXPECT_EQ(openDataFile("missing.txt", "r"), nullptr);
  EXPECT_EQ(readFile(data.str() + "/deeper/Morvext/notes.txt"), "hello");
}

TEST(PathsTest, DataFolderFallsBackToHomeWhenXdgDataHomeIsUnsetOrRelative) {
  test_support::TempDir home;
  ScopedEnv homeEnv("HOME", home.str());
  // A relative value is treated like an unset one.
  for (const std::optional<std::string>& value : {std::optional<std::string>(), std::optional<std::string>("relative")}) {
    ScopedEnv env("XDG_DATA_HOME", value);
    EXPECT_EQ(dataFolderPath(), home.str() + "/.local/share/Morvext/");
  }
}

TEST(PathsTest, RuntimeFolderFollowsXdgRuntimeDir) {
  test_support::TempDir runtime;
  ScopedEnv env("XDG_RUNTIME_DIR", runtime.str());
  EXPECT_EQ(platform::runtimeFolderPath(), runtime.str() + "/morvext/");
}

TEST(PathsTest, DocumentsFolderComesFromXdgUserDirElseHome) {
  test_support::TempDir home;
  ScopedEnv homeEnv("HOME", home.str());
  ScopedEnv configEnv("XDG_CONFIG_HOME", home.str() + "/config");
  fs::create_directories(home.path() / "config");
  platform::replaceFileAtomically(home.str() + "/config/user-dirs.dirs",
                                  "XDG_DOCUMENTS_DIR=\"$HOME/My Papers/\"\n");
  // The file holds the literal text $HOME, which is expanded here, and the slash at the end of the
  // entry is dropped.
  EXPECT_EQ(platform::documentsFolderPath(), home.str() + "/My Papers");

  // PATH now names a folder without programs, so no helper tool can be found. The answer becomes
  // Documents although user-dirs.dirs still names another folder.
  ScopedEnv noTools("PATH", home.str());
  EXPECT_EQ(platform::documentsFolderPath(), home.str() + "/Documents");
}

TEST(PathsTest, ReplaceFileAtomicallyReplacesWholeAndKeepsTheMode) {
  test_support::TempDir folder;
  const std::string path = folder.str() + "/settings.txt";
  ASSERT_TRUE(platform::replaceFileAtomically(path, "first"));
  // The mode is changed between the two writes, so the second one can only get 0640 from the file
  // it replaces.
  chmod(path.c_str(), 0640);
  // The length is given because a string made from the literal alone would end at the NUL: 6 + 1 +
  // 4 = 11 bytes.
  ASSERT_TRUE(platform::replaceFileAtomically(path, std::string("second\0line", 11)));
  EXPECT_EQ(readFile(path), std::string("second\0line", 11));
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  // One entry means that no temporary file is left beside the replaced one.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
}

TEST(PathsTest, ReplaceFileAtomicallyFailsWithoutDamage) {
  test_support::TempDir folder;
  fs::create_directories(folder.path() / "a directory");
  platform::replaceFileAtomically(folder.str() + "/a directory/inside", "kept");
  platform::replaceFileAtomically(folder.str() + "/plain", "plain");
  const std::string cases[] = {
      folder.str() + "/no such folder/file",  // the folder is missing
      folder.str() + "/a directory",          // the name is a folder
      folder.str() + "/plain/file",           // the folder is a file
      folder.str() + "/",                     // no name at all
  };
  for (const std::string& path : cases) {
    EXPECT_FALSE(platform::replaceFileAtomically(path, "new")) << path;
  }
  EXPECT_EQ(readFile(folder.str() + "/a directory/inside"), "kept");
  EXPECT_EQ(readFile(folder.str() + "/plain"), "plain");
  // No temporary file is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 2);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path() / "a directory"),
                          fs::directory_iterator()), 1);
}

}  // namespace
