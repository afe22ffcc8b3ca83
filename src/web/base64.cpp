/*
 * Decodes by shifting six bits per character into an accumulator and taking out a byte once eight
 * are waiting.
 */
#include "web/base64.h"

#include <cstdint>

namespace {

int sextetOf(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string base64Decode(const std::string& text) {
  std::string bytes;
  uint32_t bits = 0;
  int bitCount = 0;
  for (const char c : text) {
    const int sextet = sextetOf(c);
    if (sextet < 0) break;
    // "TWE" gives 19, 22 and 4: 'M', then 'a', with two bits left unused.
    bits = (bits << 6) | static_cast<uint32_t>(sextet);
    bitCount += 6;
    if (bitCount >= 8) {
      bitCount -= 8;
      bytes += static_cast<char>((bits >> bitCount) & 0xFF);
    }
  }
  return bytes;
}
