#include <string>

#include <gtest/gtest.h>

#include "core/json_text.h"
#include "core/utf8_text.h"

namespace {

TEST(JsonEscaped, EscapesQuotesBackslashesAndControlCharacters) {
  EXPECT_EQ(jsonEscaped("My \"TV\" \\ 2"), "My \\\"TV\\\" \\\\ 2");
  EXPECT_EQ(jsonEscaped(std::string("a\nb\rc\td\x01\x1f")), "a\\nb\\rc\\td\\u0001\\u001f");
  // Non-ASCII bytes and angle brackets pass through unchanged.
  EXPECT_EQ(jsonEscaped("Caf\xc3\xa9 </x>"), "Caf\xc3\xa9 </x>");
}

// Every byte that is not part of a well-formed character becomes one U+FFFD;
// the characters around it stay.
TEST(JsonEscaped, BytesThatAreNotUtf8BecomeTheReplacementCharacter) {
  const std::string r = "\xEF\xBF\xBD";
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"Caf\xe9 TV", "Caf" + r + " TV"},                      // Latin-1
      {"\xff\xfe", r + r},                                    // two stray bytes
      {"\x80x", r + "x"},                                      // lone continuation
      {"\xc0\xaf", r + r},                                    // overlong "/"
      {"\xed\xa0\x80", r + r + r},                            // a surrogate
      {"\xf4\x90\x80\x80", r + r + r + r},                    // past U+10FFFF
      {"ab\xe2\x82", "ab" + r + r},                            // cut off by the end
      {"\xe2\x82\"", r + r + "\\\""},                        // cut off by a quote, escaped
      {"\xf0\x9f\x93\xba \xe2\x82\xac", "\xf0\x9f\x93\xba \xe2\x82\xac"},  // kept
  };
  for (const auto& c : cases) EXPECT_EQ(jsonEscaped(c.in), c.out) << c.in;
}

TEST(Utf8Text, TellsWellFormedCharactersFromOtherBytes) {
  const struct {
    std::string text;
    std::size_t length;
  } cases[] = {
      {"a", 1},
      {"\xc3\xa9", 2},           // é
      {"\xe3\x83\x86", 3},       // テ
      {"\xf0\x9f\x8e\xac", 4},   // 🎬
      {"\x80", 0},               // a continuation byte alone
      {"\xc3", 0},               // cut off
      {"\xc3(", 0},
      {"\xc0\xaf", 0},           // overlong
      {"\xe0\x80\xaf", 0},       // overlong
      {"\xed\xa0\x80", 0},       // a surrogate
      {"\xf4\x90\x80\x80", 0},   // past U+10FFFF
      {"\xff", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8CharacterLength(c.text, 0), c.length) << c.text;
  // A position at the end of the text gives 0, the same answer as a malformed byte.
  EXPECT_EQ(utf8CharacterLength("ab", 2), 0u);
}

TEST(Utf8Text, PrefixEndsOnACharacterWithinBothLimits) {
  const std::string title = "Caf\xc3\xa9 \xe3\x83\x86\xe3\x83\xac\xe3\x83\x93";  // Café テレビ
  EXPECT_EQ(utf8Prefix(title, 100), title);
  // The accented letter fills bytes 3 and 4, so a limit of 4 drops it whole and a limit of 5 keeps
  // it.
  EXPECT_EQ(utf8Prefix(title, 4), "Caf");
  EXPECT_EQ(utf8Prefix(title, 5), "Caf\xc3\xa9");
  EXPECT_EQ(utf8Prefix(title, 100, 6), "Caf\xc3\xa9 \xe3\x83\x86");
  // A malformed byte counts as one character. The literal is split so that "cd" is not read as
  // more hex digits.
  EXPECT_EQ(utf8Prefix("ab\xff" "cd", 100, 4), "ab\xff" "c");
  EXPECT_EQ(utf8Prefix("", 10), "");
}

}  // namespace
