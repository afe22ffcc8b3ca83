/*
 * Runs three parsing helpers over fixed inputs: cutting a text at a marker, reading one segment as
 * name and value, and reading a decimal int. The tests share no state. The loops print the input
 * of a failing row, so a row can be found without its position.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "web/split_on_marker.h"
#include "web/structured_command.h"

namespace {

using Segments = std::vector<std::string>;

TEST(SplitOnMarker, CutsFromTheLeftUpToTheLimitButNotAtTheEnd) {
  const struct {
    const char* text;
    int maxCuts;
    Segments segments;
  } cases[] = {
      {"a&PL&b&PL&c", 10, {"a", "b", "c"}},
      {"a&PL&b&PL&c", 1, {"a", "b&PL&c"}},
      {"&PL&a&PL&&PL&", 10, {"", "a", "&PL&"}},  // the last marker ends the text: no cut
      {"name=PL=", 3, {"name=PL="}},
      {"name=PL=v", 3, {"name", "v"}},
      {"=PL=", 3, {"=PL="}},
      {"a=PL==PL=b", 3, {"a", "", "b"}},
      {"a=PL=b=PL=c=PL=d=PL=e", 3, {"a", "b", "c", "d=PL=e"}},
      {"plain", 3, {"plain"}},
      {"", 3, {""}},
  };
  for (const auto& c : cases) {
    // The marker is chosen from the text: a row holding "&PL&" is cut there, any other at "=PL=".
    // A row holding both would be cut at "&PL&" alone.
    const std::string marker = std::string(c.text).find("&PL&") != std::string::npos ? "&PL&" : "=PL=";
    EXPECT_EQ(splitOnMarker(c.text, marker, c.maxCuts), c.segments) << c.text;
  }
}

TEST(SplitField, AMissingValueIsEmpty) {
  const struct {
    const char* segment;
    const char* name;
    const char* value;
    // Counts the pieces, also those beyond name and value: "params=PL=a=PL=b" gives 3 though the
    // value is just "a". A marker at the end makes no cut, so "name=PL=" gives 1.
    std::size_t parts;
  } cases[] = {
      {"cat=PL=home", "cat", "home", 2},
      {"name=PL=", "name", "", 1},
      {"name", "name", "", 1},
      {"params=PL=a=PL=b", "params", "a", 3},
  };
  for (const auto& c : cases) {
    const CommandField field = splitField(c.segment);
    EXPECT_EQ(field.name, c.name) << c.segment;
    EXPECT_EQ(field.value, c.value) << c.segment;
    EXPECT_EQ(field.parts, c.parts) << c.segment;
  }
}

TEST(ParseDecimalInt, AcceptsOnlyWholeNumbersInRange) {
  int n = 99;
  EXPECT_TRUE(parseDecimalInt("  -12", n));
  EXPECT_EQ(n, -12);
  EXPECT_TRUE(parseDecimalInt("+7", n));
  EXPECT_EQ(n, 7);
  EXPECT_TRUE(parseDecimalInt("-2147483648", n));
  EXPECT_EQ(n, -2147483648);
  // Leading blanks pass but the trailing one in "1 " does not; 2147483648 is one above the largest
  // int.
  for (const char* bad : {"", " ", "-", "12a", "1 ", "2147483648", "0x10", "+-1", "99999999999"})
    EXPECT_FALSE(parseDecimalInt(bad, n)) << bad;
}

}  // namespace
