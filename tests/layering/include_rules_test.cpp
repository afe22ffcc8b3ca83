/*
 * Runs the include check on the real source tree, then shows that it can fail by adding wrong
 * includes to a scratch copy, one at a time. A last test feeds the table reader a faulty table and
 * compares its problems word for word. The first two tests read the real layers.txt, so a change
 * to that table can change their outcome.
 */
#include "include_rules.h"

#include <gtest/gtest.h>

#include <fstream>

#include "test_support.h"

namespace {

namespace fs = std::filesystem;

const fs::path kSource = fs::path(MORVEXT_SOURCE_DIR) / "src";

std::string describe(const std::vector<layering::Violation>& violations) {
  std::string text;
  for (const auto& v : violations)
    text += "src/" + v.file + ":" + std::to_string(v.line) + ": " + v.text + " (" + v.why + ")\n";
  return text;
}

TEST(Layering, EveryIncludeOfTheSourcesFollowsTheLayerTable) {
  const layering::LayerTable table = layering::readLayerTable(kSource / "layers.txt");
  // ADD_FAILURE does not end the test, so all table problems are shown and the includes are still
  // checked.
  for (const auto& problem : table.problems) ADD_FAILURE() << "src/layers.txt " << problem;
  const auto violations = layering::checkIncludes(kSource, table);
  EXPECT_TRUE(violations.empty()) << describe(violations);
  // Every folder of src/ has its line.
  for (const auto& entry : fs::directory_iterator(kSource)) {
    if (!entry.is_directory()) continue;
    EXPECT_TRUE(table.layers.count(entry.path().filename().string()))
        << entry.path().filename() << " has no line in src/layers.txt";
  }
}

// A scratch copy of the sources with one wrong include of each kind must fail,
// naming the file and the line.
TEST(Layering, AScratchCopyWithWrongIncludesFails) {
  test_support::TempDir dir;
  const fs::path copy = dir.path() / "src";
  fs::copy(kSource, copy, fs::copy_options::recursive);
  const layering::LayerTable table = layering::readLayerTable(copy / "layers.txt");
  // The cases below expect exactly one violation each, which holds only if the copy starts with
  // none.
  ASSERT_TRUE(layering::checkIncludes(copy, table).empty());

  struct Case {
    const char* name;
    const char* file;
    const char* include;
    const char* why;
  };
  // Each case leads to a different branch of checkIncludes. They lean on the real table: web must
  // be allowed to use dlna, or the second case would give the "may not use" reason instead.
  const Case cases[] = {
      {"a lower layer reaches up", "media/frame_store.cpp", "#include \"control/channels.h\"",
       "media may not use control"},
      {"a layer skips to a private header", "web/request_router.cpp",
       "#include \"dlna/upnp_thread.h\"", "upnp_thread.h is private to dlna"},
      {"a folder that is no layer", "core/log.cpp", "#include \"nowhere/thing.h\"",
       "nowhere is not a folder of the layer table"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = copy / c.file;
    // Taken before the append, so that resize_file can cut the added line off again and the next
    // case starts from the unchanged copy.
    const auto before = fs::file_size(file);
    { std::ofstream(file, std::ios::app) << c.include << "\n"; }
    // The added include is the last line, so the line count is its number. This needs the file to
    // end in a newline, or the include would join the line before it.
    int lines = 0;
    {
      std::ifstream in(file);
      for (std::string line; std::getline(in, line);) ++lines;
    }
    const auto violations = layering::checkIncludes(copy, table);
    ASSERT_EQ(violations.size(), 1u) << describe(violations);
    EXPECT_EQ(violations[0].file, c.file);
    EXPECT_EQ(violations[0].line, lines);
    EXPECT_EQ(violations[0].text, c.include);
    EXPECT_EQ(violations[0].why, c.why);
    fs::resize_file(file, before);
  }
}

TEST(Layering, ATableThatPointsUpwardsIsRefused) {
  test_support::TempDir dir;
  const fs::path table = dir.path() / "layers.txt";
  std::ofstream(table) << "# comment\nplatform: | clock.h\ncore: platform media\nmedia: core\n"
                          "core: platform\nbroken line\n";
  const auto read = layering::readLayerTable(table);
  const std::vector<std::string> expected = {
      "line 3: core uses media, which is not on an earlier line", "line 5: core twice",
      "line 6: no colon"};
  EXPECT_EQ(read.problems, expected);
}

}  // namespace
