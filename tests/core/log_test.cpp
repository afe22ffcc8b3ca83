/*
 * Drives the program's log through real files and through its formatter alone. The LogInFolder
 * tests move into a temporary folder, open the log, write, close it and read morvext.log back,
 * because the log is created in the working directory. The LogLine tests pass formatLogLine a
 * fixed time, so the expected bytes can be exact. Between them they pin the line layout, the
 * escaping, the length cut, writing from several threads and the limits on how much is written.
 */
#include "core/log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "test_support.h"

namespace {

// Binary mode keeps the \r\n line ends that the tests compare. A file that cannot be opened gives
// an empty string.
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
  // A test that stops early can leave the log open, so it is closed here first. The old working
  // directory is restored before folder_ is destroyed, since members outlive TearDown.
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
  // Group 1 takes an hour from 01 to 12, group 2 the message. The search skips text that does not
  // fit this layout, so a malformed line shows up as a message missing from the list.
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
  // Nineteen characters of time stamp, three spaces, then one whole message. getline removes the
  // \n and leaves the \r, which the pattern therefore asks for.
  const std::regex whole(R"(.{19}   (Morvext .*|thread \d line x{100})\r)");
  while (std::getline(lines, line)) {
    EXPECT_TRUE(std::regex_match(line, whole)) << line;
    ++count;
  }
  // 1600 thread lines plus the opening and closing lines make 1602, so the flood limit has to let
  // a burst of that size through.
  EXPECT_EQ(count, 8 * 200 + 2);
}

TEST(LogLine, LongMessageIsCutToTheLineBufferKeepingTheLineEnd) {
  const std::string line = formatLogLine("05-03-2016 02:07:09", std::string(5000, 'm'));
  // 22 bytes of time and spaces, 2023 of message and 2 of line end make 2047.
  EXPECT_EQ(line.size(), 2047u);
  EXPECT_EQ(line.substr(0, 22), "05-03-2016 02:07:09   ");
  EXPECT_EQ(line.substr(line.size() - 2), "\r\n");
  EXPECT_EQ(formatLogLine("05-03-2016 02:07:09", "Morvext Initialising..."),
            "05-03-2016 02:07:09   Morvext Initialising...\r\n");
}

TEST(LogLine, OutsideTextStaysOnOneLineOfText) {
  const std::string time = "05-03-2016 02:07:09";
  // The literal is split after \x01 because a hex escape would otherwise take in the following c.
  // The zero byte is added as a one-character string, since a literal passed as a C string would
  // end there.
  const struct {
    std::string message;
    std::string written;
  } cases[] = {
      // A refused command that forges a line of the program's own.
      {"cmd=x\r\n05-03-2016 02:07:09   Morvext Closing...",
       "cmd=x\\r\\n05-03-2016 02:07:09   Morvext Closing..."},
      {std::string("a\tb\x01" "c\x7f") + std::string(1, '\0') + "d", "a\\tb\\x01c\\x7f\\x00d"},
      // UTF-8 stays; bytes that are not UTF-8 are escaped.
      {"Caf\xc3\xa9 \xe3\x83\x86", "Caf\xc3\xa9 \xe3\x83\x86"},
      {"bad \xff\xc3 \xed\xa0\x80", "bad \\xff\\xc3 \\xed\\xa0\\x80"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(formatLogLine(time, c.message), time + "   " + c.written + "\r\n") << c.written;

  // The cut never splits an escape or a character.
  const std::string cut = formatLogLine(time, std::string(2022, 'm') + "\n\xc3\xa9");
  // The message has room for 2023 bytes. After 2022 letters the two-byte escape \n would need
  // 2024, so it is dropped whole; with 2021 letters, as below, it ends exactly at 2023.
  EXPECT_EQ(cut, time + "   " + std::string(2022, 'm') + "\r\n");
  const std::string fits = formatLogLine(time, std::string(2021, 'm') + "\n");
  EXPECT_EQ(fits, time + "   " + std::string(2021, 'm') + "\\n\r\n");
}

TEST_F(LogInFolder, ARefusedCommandWithLineBreaksIsOneLine) {
  openLog();
  writeLogText("(2) Error in Command: ", "cmd=saveTile\nforged line\r\n\x02");
  closeLog();
  const std::string text = logText();
  int lines = 0;
  for (char c : text) lines += c == '\n';
  // The opening line, the refused command and the closing line.
  EXPECT_EQ(lines, 3);
  EXPECT_NE(text.find("cmd=saveTile\\nforged line\\r\\n\\x02\r\n"), std::string::npos);
}

}  // namespace

namespace {

std::size_t linesIn(const std::string& text) {
  std::size_t lines = 0;
  for (char c : text) lines += c == '\n';
  return lines;
}

TEST_F(LogInFolder, AFloodIsCutToTheBurstAndSaysHowMuchWasLeftOut) {
  openLog();
  for (int n = 0; n < kLogBurstLines + 5000; ++n) writeLog("flood " + std::to_string(n));
  // The burst is spent: what follows is counted, and the next line says so.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  writeLog("after the flood");
  closeLog();
  const std::string text = logText();
  // The 20 extra lines leave room for the opening and closing lines, the note, and lines let
  // through as time passes during the loop.
  EXPECT_LE(linesIn(text), static_cast<std::size_t>(kLogBurstLines) + 20);
  const std::size_t note = text.find(" log lines left out (more than 100 a second)\r\n");
  ASSERT_NE(note, std::string::npos);
  EXPECT_LT(note, text.find("after the flood"));
}

TEST_F(LogInFolder, OutsideEventsOfOneKindAreWrittenOncePerPeriod) {
  openLog();
  for (int n = 0; n < 500; ++n) writeLogOncePer("bad-request", "refused request " + std::to_string(n));
  writeLogOncePer("other-kind", "another kind is written");
  closeLog();
  const std::string text = logText();
  // The \r\n in the search text makes the number exact: without it, "request 1" would also be
  // found in "request 10".
  EXPECT_NE(text.find("refused request 0\r\n"), std::string::npos);
  EXPECT_EQ(text.find("refused request 1\r\n"), std::string::npos);
  EXPECT_NE(text.find("another kind is written"), std::string::npos);
  EXPECT_EQ(linesIn(text), 4u);  // with the opening and closing lines
}

}  // namespace
