#include "core/utf8_text.h"

namespace {

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

std::size_t utf8CharacterLength(std::string_view text, std::size_t at) {
  if (at >= text.size()) return 0;
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  // The range the second byte must fall in excludes overlong forms,
  // surrogates and code points past U+10FFFF.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // AT is below the size here, so the subtraction can't wrap, and the reads that follow stay
  // inside the text.
  if (text.size() - at < length) return 0;
  const auto second = static_cast<unsigned char>(text[at + 1]);
  if (second < low || second > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if (!isContinuation(static_cast<unsigned char>(text[at + i]))) return 0;
  return length;
}

std::string_view utf8Prefix(std::string_view text, std::size_t maxBytes,
                            std::size_t maxCharacters) {
  std::size_t end = 0;
  for (std::size_t characters = 0; end < text.size() && characters < maxCharacters; ++characters) {
    const std::size_t length = utf8CharacterLength(text, end);
    // A malformed byte still moves one step, so the loop always advances.
    const std::size_t step = length == 0 ? 1 : length;
    // With "a" followed by a two-byte character and a limit of 2, 1 + 2 exceeds 2 and only "a" is
    // kept.
    if (end + step > maxBytes) break;
    end += step;
  }
  return text.substr(0, end);
}

bool utf8WellFormed(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = utf8CharacterLength(text, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}
