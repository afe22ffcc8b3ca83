/*
 * Builds an index over a temporary data folder and checks its size limit, its lookups by web path
 * and the case of no folder.
 */
#include "web/interface_files.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/paths.h"
#include "test_support.h"

namespace {

TEST(InterfaceFileIndex, KeepsAtMost2048NamesAndFindsOnlyThose) {
  test_support::TempDir home;
  // Set before dataFolderPath() is called, so the files written here and those build() reads share
  // one folder.
  setenv("XDG_DATA_HOME", home.str().c_str(), 1);
  const std::filesystem::path ui = std::filesystem::path(dataFolderPath()) / "UI";
  std::filesystem::create_directories(ui / "deep/er");
  std::ofstream(ui / "deep/er/page.html") << "x";
  for (int n = 0; n < 2060; ++n) std::ofstream(ui / ("f" + std::to_string(n) + ".css")) << n;

  InterfaceFiles files;
  files.build();
  const auto& index = files.index();
  ASSERT_EQ(index.size(), kMaxInterfaceFiles);
  for (const std::string& name : index) {
    EXPECT_EQ(name.rfind((ui / "").string(), 0), 0u) << name;
    // Compares addresses, so the loop must bind by reference. The substr keeps the leading slash,
    // as in "/f0.css".
    EXPECT_EQ(files.find(name.substr(ui.string().size())), &name) << name;
  }
  int notServed = 0;
  for (int n = 0; n < 2060; ++n)
    if (!files.find("/f" + std::to_string(n) + ".css")) ++notServed;
  const bool deepServed = files.find("/deep/er/page.html") != nullptr;
  // 2060 style sheets plus the nested page make 2061 files, so 13 lookups fail, whichever files
  // were left out.
  EXPECT_EQ(notServed + (deepServed ? 0 : 1), 2061 - 2048);
  unsetenv("XDG_DATA_HOME");
}

TEST(InterfaceFileIndex, MissingFolderGivesAnEmptyIndex) {
  test_support::TempDir home;
  setenv("XDG_DATA_HOME", home.str().c_str(), 1);
  InterfaceFiles files;
  files.build();
  EXPECT_TRUE(files.index().empty());
  EXPECT_EQ(files.find("/index.html"), nullptr);
  unsetenv("XDG_DATA_HOME");
}

}  // namespace
