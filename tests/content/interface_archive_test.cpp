/*
 * Builds small zip archives with libzip and feeds them to unpackInterface, then looks at the files
 * on disk. Each case works in its own temporary folder, so the archive and the target folder
 * vanish together. The cases cover merging into an existing interface, entry names that would
 * leave the target, and archives that cannot be opened or extracted.
 */
#include "content/interface_archive.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "data_folder.h"
#include "test_support.h"

namespace {

using content_test::readFile;
using content_test::writeFile;
namespace fs = std::filesystem;

// Entries in order; a name ending in "/" is a folder.
std::string makeArchive(const std::string& path,
                        const std::vector<std::pair<std::string, std::string>>& entries) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  EXPECT_NE(archive, nullptr);
  for (const auto& [name, bytes] : entries) {
    if (name.back() == '/') {
      EXPECT_GE(zip_dir_add(archive, name.c_str(), 0), 0) << name;
    } else {
      // The last argument, 0, leaves the buffer with the caller. libzip reads it only in
      // zip_close, so the entries must stay alive until then.
      zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
      EXPECT_GE(zip_file_add(archive, name.c_str(), source, 0), 0) << name;
    }
  }
  // Nothing is written to the path before this call, so its result also covers the adding of the
  // entries above.
  EXPECT_EQ(zip_close(archive), 0);
  return path;
}

TEST(UnpackInterface, NestedFoldersOverAnExistingInterface) {
  test_support::TempDir temp;
  const std::string data = temp.str() + "/data/";
  fs::create_directories(data + "UI");
  // This file has no entry in the archive, so it shows that unpacking merges and does not clear
  // the folder first.
  writeFile(data + "UI/old.txt", "stays");
  writeFile(data + "UI/index.html", "old page");
  const std::string archive = makeArchive(temp.str() + "/UI.zip", {
      {"UI/", ""},
      {"UI/index.html", "new page"},
      {"UI/images/", ""},
      {"UI/images/a.svg", "<svg/>"},
      {"UI/images/deeper/", ""},
      {"UI/images/deeper/b.txt", "b"},
  });
  ASSERT_TRUE(unpackInterface(archive, data));
  EXPECT_EQ(readFile(data + "UI/index.html"), "new page");
  EXPECT_EQ(readFile(data + "UI/images/a.svg"), "<svg/>");
  EXPECT_EQ(readFile(data + "UI/images/deeper/b.txt"), "b");
  EXPECT_EQ(readFile(data + "UI/old.txt"), "stays");
}

TEST(UnpackInterface, RefusesNamesOutsideTheDataFolder) {
  // With the target at temp/data/, "../x" and "UI/../../x" both lead to temp/x, and so does the
  // last name once backslashes count as separators.
  for (const std::string name : {"../x", "/abs", "UI/../../x", "UI\\..\\..\\x"}) {
    test_support::TempDir temp;
    const std::string data = temp.str() + "/data/";
    fs::create_directories(data);
    // The harmless entry after the refused one shows that unpacking stops there and does not skip
    // to the next name.
    const std::string archive =
        makeArchive(temp.str() + "/UI.zip", {{"UI/", ""}, {name, "escaped"}, {"UI/late.txt", "l"}});
    EXPECT_FALSE(unpackInterface(archive, data)) << name;
    EXPECT_FALSE(fs::exists(temp.str() + "/x")) << name;
    EXPECT_FALSE(fs::exists(data + "UI/late.txt")) << name;
  }
  EXPECT_FALSE(fs::exists("/abs"));
}

TEST(UnpackInterface, FailuresOfOpeningAndExtracting) {
  test_support::TempDir temp;
  const std::string data = temp.str() + "/";
  EXPECT_FALSE(unpackInterface(data + "missing.zip", data));
  writeFile(data + "junk.zip", "not an archive");
  EXPECT_FALSE(unpackInterface(data + "junk.zip", data));

  // A file whose folder has no entry before it cannot be extracted.
  const std::string archive = makeArchive(data + "UI.zip", {{"UI/", ""}, {"UI/sub/a.txt", "a"}});
  // Capturing starts after the archive is made, so the text compared below comes from
  // unpackInterface alone.
  testing::internal::CaptureStdout();
  EXPECT_FALSE(unpackInterface(archive, data));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "mz_zip_reader_extract_to_file() failed!\n");
}

}  // namespace
