/*
 * Reads five encoder settings from a text in which label and value lines alternate, and checks the
 * results against expected values. The tests go from the text as a whole to a single value line
 * and then to the file on disk. Settings the text does not reach keep the value they had before.
 */
#include "stream/stream_config.h"

#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

struct ConfigCase {
  const char* name;
  const char* text;
  StreamConfig expected;
};

// Values go by position, so the label's wording does not matter: "a" and "gop" both precede the
// key frame interval. A missing value line keeps the default, -1 for B-frames, whereas a line of
// letters counts as a value and sets 0.
TEST(StreamConfigText, ValueLinesFollowLabels) {
  const ConfigCase cases[] = {
      {"restated defaults", "a\n-1\nb\n-1\nc\n2\nd\n240\ne\n0\n", {-1, -1, 2, 240, 0}},
      {"all five set", "gop\n60\nbf\n0\nmb\n1\npre\n120\ndelay\n1500\n", {60, 0, 1, 120, 1500}},
      {"crlf lines", "gop\r\n30\r\nbf\r\n2\r\nmb\r\n0\r\npre\r\n10\r\nd\r\n7\r\n", {30, 2, 0, 10, 7}},
      {"four lines keep 3 to 5", "gop\n12\nbf\n3\n", {12, 3, 2, 240, 0}},
      {"label without value", "gop\n12\nbf\n", {12, -1, 2, 240, 0}},
      {"empty file", "", {-1, -1, 2, 240, 0}},
      {"letters give 0", "gop\nabc\nbf\n 30x\n", {0, 30, 2, 240, 0}},
      {"no final line end", "g\n1\nb\n2\nm\n3\np\n4\nd\n5", {1, 2, 3, 4, 5}},
  };
  for (const ConfigCase& c : cases) {
    StreamConfig got = applyStreamConfigText(StreamConfig{}, c.text);
    EXPECT_EQ(got.keyFrameInterval, c.expected.keyFrameInterval) << c.name;
    EXPECT_EQ(got.maxBFrames, c.expected.maxBFrames) << c.name;
    EXPECT_EQ(got.macroblockDecision, c.expected.macroblockDecision) << c.name;
    EXPECT_EQ(got.prerollPictures, c.expected.prerollPictures) << c.name;
    EXPECT_EQ(got.rendererPlayDelayMs, c.expected.rendererPlayDelayMs) << c.name;
  }
}

// Leading blanks and one sign are accepted and reading stops at the first other character, so "12
// 34" gives 12. Numbers beyond 32 bits stop at the nearest limit instead of wrapping.
TEST(StreamConfigText, DecimalValueParsing) {
  const std::pair<const char*, int32_t> cases[] = {
      {"42", 42},          {"  \t-17", -17},          {"+8", 8},  {" 30a", 30},
      {"abc", 0},          {"", 0},                   {"-", 0},   {"12 34", 12},
      {"99999999999", INT32_MAX}, {"-99999999999", INT32_MIN},
  };
  for (const auto& [line, value] : cases) EXPECT_EQ(parseConfigValue(line), value) << line;
}

TEST(StreamConfigFile, ReadFromWorkingFolderAndMissingFileKeepsValues) {
  test_support::TempDir dir;
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  // The working folder must change before the first load, because that call fixes the folder even
  // when it finds no file.
  ASSERT_EQ(chdir(dir.str().c_str()), 0);

  setStreamConfigDefaults();
  loadStreamConfig();  // no file yet: the defaults stay
  EXPECT_EQ(streamConfig().prerollPictures, 240);

  // All five values differ from the defaults, so each check below shows that its value came from
  // the file.
  std::ofstream(dir.path() / kStreamConfigFileName) << "a\n5\nb\n0\nc\n1\nd\n60\ne\n250\n";
  // The folder is the one of the first call, also after the working folder changed.
  ASSERT_EQ(chdir(previous), 0);
  loadStreamConfig();
  StreamConfig config = streamConfig();
  EXPECT_EQ(config.keyFrameInterval, 5);
  EXPECT_EQ(config.maxBFrames, 0);
  EXPECT_EQ(config.macroblockDecision, 1);
  EXPECT_EQ(config.prerollPictures, 60);
  EXPECT_EQ(config.rendererPlayDelayMs, 250);
}

}  // namespace
