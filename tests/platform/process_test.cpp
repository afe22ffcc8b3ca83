/*
 * Checks how programs are started: which file a name leads to, which arguments, folder and show
 * mode the child gets, and how its exit code or output comes back. In most cases the peer program
 * writes what it received to a file as zero-terminated strings, working folder first, then show
 * mode, then arguments, and splitNul turns that file back into a list.
 */
#include "platform/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "platform/paths.h"
#include "platform/spawn.h"
#include "platform_test_support.h"

namespace {

using platform_test::kPeer;
using platform_test::readFile;
using platform_test::ScopedEnv;
using platform_test::waitUntil;

// Only text closed by a zero counts as a part: "a", zero, zero gives "a" and "", while an
// unfinished last part is left out. The waits for three parts below rely on this when they read a
// file still being written.
std::vector<std::string> splitNul(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1) {
    parts.push_back(text.substr(start, end - start));
  }
  return parts;
}

// Text a shell would split, expand or run.
const std::vector<std::string> kAwkwardArgs = {
    "two words", "it's \"quoted\"", "a; touch pwned", "$HOME `id`", "", "*"};

TEST(ProcessTest, ArgumentsArriveUntouchedAndTheExitCodeComesBack) {
  test_support::TempDir folder;
  const std::string out = folder.str() + "/args";
  std::vector<std::string> args{"args", out};
  args.insert(args.end(), kAwkwardArgs.begin(), kAwkwardArgs.end());
  EXPECT_EQ(platform::runProgramAndWait(kPeer, args, folder.str()), 7);
  std::vector<std::string> expected{folder.str(), "normal"};
  expected.insert(expected.end(), kAwkwardArgs.begin(), kAwkwardArgs.end());
  EXPECT_EQ(splitNul(readFile(out)), expected);
  // A shell given the third argument would have run touch and left this file in the child's
  // working folder.
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "pwned"));
}

TEST(ProcessTest, LaunchPassesTheShowModeAndResolvesRelativePathsHere) {
  test_support::TempDir folder;
  test_support::TempDir elsewhere;
  const std::string out = folder.str() + "/args";
  // Relative to our current folder, although the child starts elsewhere.
  const std::string peerFolder = kPeer.substr(0, kPeer.rfind('/'));
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(peerFolder.c_str()), 0);
  const auto pid = platform::launchProgram("./window_peer", {"args", out, "x y"},
                                           platform::ShowMode::Minimised, elsewhere.str());
  // Goes back before the launch is checked, so that a failed launch does not leave later tests in
  // the wrong folder.
  ASSERT_EQ(chdir(cwd), 0);
  ASSERT_TRUE(pid.has_value());
  ASSERT_TRUE(waitUntil([&] { return splitNul(readFile(out)).size() == 3; }));
  EXPECT_EQ(splitNul(readFile(out)), (std::vector<std::string>{elsewhere.str(), "minimised", "x y"}));
  // Reaped: once gone, not even a zombie answers.
  EXPECT_TRUE(waitUntil([&] {
    platform::reapChildren();
    // Signal 0 only asks whether the process exists. A zombie still counts as existing, so the
    // children are reaped on each try.
    return kill(*pid, 0) != 0 && errno == ESRCH;
  }));
}

TEST(ProcessTest, ARelativeProgramIsOneOfTheNamedInstallation) {
  test_support::TempDir folder;
  const std::string out = folder.str() + "/args";
  // The current folder (here) holds no such program; the installation does.
  const std::string peerFolder = kPeer.substr(0, kPeer.rfind('/'));
  setenv(platform::kInstallFolderVariable, peerFolder.c_str(), 1);
  const auto pid = platform::launchProgram("window_peer", {"args", out, "x"},
                                           platform::ShowMode::Hidden, folder.str());
  // Unset before the first assertion, so a failure cannot carry the variable into later tests.
  unsetenv(platform::kInstallFolderVariable);
  ASSERT_TRUE(pid.has_value());
  ASSERT_TRUE(waitUntil([&] { return splitNul(readFile(out)).size() == 3; }));
  EXPECT_EQ(splitNul(readFile(out)), (std::vector<std::string>{folder.str(), "hidden", "x"}));
}

TEST(ProcessTest, MissingProgramStartsNothing) {
  EXPECT_FALSE(platform::launchProgram("/nonexistent/program", {}).has_value());
  EXPECT_FALSE(platform::runProgramAndWait("/nonexistent/program", {}).has_value());
}

TEST(ProcessTest, ShowModeIsReadFromTheEnvironment) {
  // An unset variable and an unknown word both mean Normal.
  const std::pair<std::optional<std::string>, platform::ShowMode> cases[] = {
      {std::nullopt, platform::ShowMode::Normal},
      {"normal", platform::ShowMode::Normal},
      {"hidden", platform::ShowMode::Hidden},
      {"minimised", platform::ShowMode::Minimised},
      {"bogus", platform::ShowMode::Normal},
  };
  for (const auto& [value, expected] : cases) {
    ScopedEnv show("MORVEXT_SHOW", value);
    EXPECT_EQ(platform::requestedShowMode(), expected) << value.value_or("(unset)");
  }
}

TEST(ProcessTest, OutputOfAProgramIsCaptured) {
  // Had "a b" been split in two, printf would reuse its format and print "a|bc|".
  const auto result = platform::detail::runProgramForOutput("printf", {"%s|%s", "a b", "c"});
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->exitCode, 0);
  EXPECT_EQ(result->output, "a b|c");
  EXPECT_FALSE(platform::detail::runProgramForOutput("no-such-program-here", {}).has_value());
}

}  // namespace
