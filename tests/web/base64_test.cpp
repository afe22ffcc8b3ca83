#include "web/base64.h"

#include <gtest/gtest.h>

namespace {

TEST(Base64Decode, StopsAtPaddingOrForeignCharacterAndKeepsTrailingGroups) {
  const struct {
    const char* text;
    std::string bytes;
  } cases[] = {
      {"TWFu", "Man"},
      {"TWE=", "Ma"},
      {"TWE", "Ma"},         // three characters: two bytes
      {"TQ", "M"},           // two characters: one byte
      {"T", ""},             // one character: not a byte
      {"TWFu=TWFu", "Man"},  // nothing after "="
      {"TW Fu", "M"},        // nothing after a blank
      {"TWFu\r\n", "Man"},
      {"/+8", "\xFF\xEF"},  // the two non-letters of the alphabet
      {"AAA=", std::string(2, '\0')},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(base64Decode(c.text), c.bytes) << c.text;
}

}  // namespace
