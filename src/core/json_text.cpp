/*
 * Builds the escaped text in one pass, moving on by one byte or by one whole UTF-8 character.
 */
#include "core/json_text.h"

#include <cstdio>

#include "core/utf8_text.h"

namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

}  // namespace

std::string jsonEscaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const char c = text[at];
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80) {
      const std::size_t length = utf8CharacterLength(text, at);
      if (length == 0) {
        // One replacement per bad byte, then a new try at the next byte, so a good character after
        // a broken one survives.
        out += kReplacementCharacter;
        ++at;
      } else {
        out += text.substr(at, length);
        at += length;
      }
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (byte < 0x20) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", byte);
          out += escape;
        } else {
          out += c;
        }
    }
    ++at;
  }
  return out;
}
