#include "core/log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "test_support.h"

namespace {

std::string readFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

class LogInFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    previous_ = here;
    ASSERT_EQ(chdir(folder_.str().c_str()), 0);
  }
  void TearDown() override {
    if (logIsOpen()) closeLog();
    ASSERT_EQ(chdir(previous_.c_str()), 0);
  }
  std::string logText() { return readFile(folder_.str() + "/morvext.log"); }

  test_support::TempDir folder_;
  std::string previous_;
};

TEST_F(LogInFolder, WritesTimeStampedCrLfLinesOnlyWhileOpen) {
  writeLog("before open");
  openLog();
  writeLogText("renderer: ", "Living Room");
  writeLogNumber("port ", 8080);
  closeLog();
  writeLog("after close");

  const std::string text = logText();
  const std::regex line(R"(\d\d-\d\d-\d{4} (0[1-9]|1[0-2]):\d\d:\d\d   ([^\r\n]*)\r\n)");
  std::vector<std::string> messages;
  for (std::sregex_iterator it(text.begin(), text.end(), line), end; it != end; ++it)
    messages.push_back((*it)[2]);
  EXPECT_EQ(messages, (std::vector<std::string>{"Morvext Initialising...", "renderer: Living Room",
                                                "port 8080", "Morvext Closing..."}));
  EXPECT_EQ(text.find("before open"), std::string::npos);
  EXPECT_EQ(text.find("after close"), std::string::npos);
}

TEST_F(LogInFolder, OpeningAgainTruncatesTheEarlierRun) {
  openLog();
  writeLog("first run");
  closeLog();
  openLog();
  closeLog();
  EXPECT_EQ(logText().find("first run"), std::string::npos);
}

TEST_F(LogInFolder, LinesFromManyThreadsNeverInterleave) {
  openLog();
  std::vector<std::thread> writers;
  for (int t = 0; t < 8; ++t)
    writers.emplace_back([t] {
      for (int i = 0; i < 200; ++i) writeLog("thread " + std::to_string(t) + " line " + std::string(100, 'x'));
    });
  for (auto& writer : writers) writer.join();
  closeLog();
  std::istringstream lines(logText());
  std::string line;
  int count = 0;
  const std::regex whole(R"(.{19}   (Morvext .*|thread \d line x{100})\r)");
  while (std::getline(lines, line)) {
    EXPECT_TRUE(std::regex_match(line, whole)) << line;
    ++count;
  }
  EXPECT_EQ(count, 8 * 200 + 2);
}

TEST(LogLine, LongMessageIsCutToTheLineBufferKeepingTheLineEnd) {
  const std::string line = formatLogLine("05-03-2016 02:07:09", std::string(5000, 'm'));
  EXPECT_EQ(line.size(), 2047u);
  EXPECT_EQ(line.substr(0, 22), "05-03-2016 02:07:09   ");
  EXPECT_EQ(line.substr(line.size() - 2), "\r\n");
  EXPECT_EQ(formatLogLine("05-03-2016 02:07:09", "Morvext Initialising..."),
            "05-03-2016 02:07:09   Morvext Initialising...\r\n");
}

}  // namespace
