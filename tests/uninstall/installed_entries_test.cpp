// The built-in list and the tool that makes it from the program folder.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.h"
#include "uninstall/installed_entries.h"
#include "uninstall_test_support.h"

namespace {

using test_support::TempDir;
using uninstall_test::writeFile;
namespace fs = std::filesystem;

// A header is "./", a directory path and a closing ":". The minimum of three characters lets the
// caller take size() - 3 as the path's length without wrapping below zero.
bool isHeader(const std::string& entry) {
  return entry.size() >= 3 && entry.starts_with("./") && entry.ends_with(":");
}

// Walks the list once, filing each plain name under the directory of the last header seen and
// checking the block order on the way. Sorting and duplicates wait until the blocks are complete.
TEST(InstalledEntries, LaidOutLikeARecursiveListing) {
  std::vector<std::string> entries;
  for (const char* const* item = installedEntries; *item != nullptr; ++item) entries.emplace_back(*item);

  // Names of each block, keyed by directory ("" for the folder itself).
  std::map<std::string, std::vector<std::string>> blocks;
  std::string current;
  // The top block exists before the walk, so a first-level directory finds its parent "" in the
  // map.
  blocks[current];
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string& entry = entries[i];
    if (entry.empty()) {
      ASSERT_LT(i + 1, entries.size()) << "an empty entry ends the list";
      ASSERT_TRUE(isHeader(entries[i + 1])) << "empty entry not followed by a header at " << i;
      continue;
    }
    if (isHeader(entry)) {
      ASSERT_GT(i, 0u);
      ASSERT_EQ(entries[i - 1], "") << entry;
      // Drops "./" and ":". The 19 characters of "./chromium/locales:" give the 16 of
      // "chromium/locales", split below into parent "chromium" and name "locales".
      const std::string dir = entry.substr(2, entry.size() - 3);
      ASSERT_FALSE(blocks.count(dir)) << "directory listed twice: " << dir;
      const std::size_t slash = dir.rfind('/');
      const std::string parent = slash == std::string::npos ? "" : dir.substr(0, slash);
      const std::string name = slash == std::string::npos ? dir : dir.substr(slash + 1);
      ASSERT_TRUE(blocks.count(parent)) << dir << " comes before its parent's header";
      const auto& siblings = blocks[parent];
      EXPECT_NE(std::find(siblings.begin(), siblings.end(), name), siblings.end())
          << dir << " is not named in its parent's block";
      current = dir;
      // Registers the directory even when no names follow, so a repeated header or a child's
      // header is still recognised.
      blocks[current];
      continue;
    }
    EXPECT_EQ(entry.find('/'), std::string::npos) << entry;
    blocks[current].push_back(entry);
  }

  for (const auto& [dir, names] : blocks) {
    // Order is by byte value, capitals before small letters. adjacent_find compares neighbours
    // only, so it relies on the block being sorted.
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end())) << "block of '" << dir << "'";
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end()) << "block of '" << dir << "'";
  }
  const auto& top = blocks[""];
  EXPECT_NE(std::find(top.begin(), top.end(), "removeMorvext"), top.end());
  EXPECT_EQ(std::find(top.begin(), top.end(), "morvext.log"), top.end());
}

// Runs the generator through the shell, quoted so that blanks in the paths survive. Gives its exit
// code, or -1 when it did not exit normally.
int runTool(const fs::path& folder, const fs::path& output) {
  const std::string command = std::string("'") + MAKE_INSTALLED_LIST + "' '" + folder.string() + "' '" +
                              output.string() + "' removeMorvext";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The entries of a generated source, with the escapes undone.
std::vector<std::string> entriesOf(const fs::path& source) {
  std::ifstream in(source);
  std::vector<std::string> entries;
  std::string line;
  while (std::getline(in, line)) {
    // Only lines that open a string after two blanks hold entries; index 3 is then the first
    // character inside the quotes.
    if (!line.starts_with("  \"")) continue;
    std::string entry;
    for (std::size_t i = 3; i < line.size() && line[i] != '"'; ++i) {
      if (line[i] != '\\') {
        entry += line[i];
      } else if (line[i + 1] >= '0' && line[i + 1] <= '7') {
        // An octal escape has three digits: \303 becomes byte 0xC3. Adding 3 lands on the last
        // digit, and the loop's own step moves past it.
        entry += static_cast<char>(std::stoi(line.substr(i + 1, 3), nullptr, 8));
        i += 3;
      } else {
        entry += line[++i];
      }
    }
    entries.push_back(entry);
  }
  return entries;
}

TEST(MakeInstalledList, ListsShippedFolderParentsFirstWithoutRunTimeFiles) {
  TempDir dir;
  const fs::path program = dir.path() / "program";
  writeFile(program / "b.txt");
  writeFile(program / "A.txt");
  writeFile(program / "say \"hi\"\\caf\xc3\xa9.txt");
  writeFile(program / "morvext.log");
  writeFile(program / "console.log");
  writeFile(program / "cache/Local Storage/leveldb/000003.log");
  writeFile(program / "Recordings/2024-01-01.ts");
  writeFile(program / "chromium/chrome");
  writeFile(program / "chromium/locales/en.pak");
  fs::create_directories(program / "empty");
  writeFile(dir.path() / "elsewhere/private.txt");
  // The target holds a file, so following the link would show up as a "./linked:" block.
  fs::create_directory_symlink(dir.path() / "elsewhere", program / "linked");

  const fs::path output = dir.path() / "list.cpp";
  ASSERT_EQ(runTool(program, output), 0);
  // Recordings and empty keep a header though no names follow, while cache is left out altogether.
  // removeMorvext is not in the folder; its name comes from the tool's last argument.
  const std::vector<std::string> expected = {
      "A.txt", "Recordings", "b.txt", "chromium", "empty", "linked", "removeMorvext",
      "say \"hi\"\\caf\xc3\xa9.txt",
      "", "./Recordings:",
      "", "./chromium:", "chrome", "locales",
      "", "./chromium/locales:", "en.pak",
      "", "./empty:"};
  EXPECT_EQ(entriesOf(output), expected);

  // A folder not staged yet lists only the cleaner itself.
  ASSERT_EQ(runTool(dir.path() / "missing", output), 0);
  EXPECT_EQ(entriesOf(output), std::vector<std::string>{"removeMorvext"});
}

}  // namespace
