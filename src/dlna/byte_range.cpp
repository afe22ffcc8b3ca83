/*
 * Picks the byte span to serve for a "Range" header. answerRange checks the unit, then walks the
 * comma-separated list from left to right and returns at the first range that overlaps the body. A
 * malformed range met before that ends the walk with the default, unsatisfiable answer.
 */
#include "dlna/byte_range.h"

#include <limits>
#include <optional>

namespace {

constexpr int64_t kTooLarge = std::numeric_limits<int64_t>::max();

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Decimal digits only; a value past 64 bits becomes kTooLarge.
std::optional<int64_t> number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    // The test comes before the multiplication, so nothing overflows. Once the value is kTooLarge
    // it stays there, whatever digits follow.
    value = value > (kTooLarge - digit) / 10 ? kTooLarge : value * 10 + digit;
  }
  return value;
}

bool startsWithBytesUnit(std::string_view header) {
  constexpr std::string_view unit = "bytes=";
  if (header.size() < unit.size()) return false;
  for (std::size_t i = 0; i < unit.size(); ++i) {
    const char c = header[i];
    const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != unit[i]) return false;
  }
  return true;
}

}  // namespace

RangeAnswer answerRange(std::string_view header, int64_t length) {
  header = trimmed(header);
  if (!startsWithBytesUnit(header) || length <= 0) return {};
  std::string_view rest = header.substr(6);
  for (;;) {
    const std::size_t comma = rest.find(',');
    const std::string_view spec = trimmed(rest.substr(0, comma));
    const std::size_t dash = spec.find('-');
    // Empty list elements, as in "bytes=,0-1", are passed over.
    if (!spec.empty()) {
      if (dash == std::string_view::npos) return {};
      const std::string_view from = spec.substr(0, dash);
      const std::string_view to = spec.substr(dash + 1);
      if (from.empty()) {
        // The last N bytes: all of them when N reaches the length.
        const auto suffix = number(to);
        if (!suffix) return {};
        // "-500" gives 500..999 of 1000 bytes and 0..199 of 200. "-0" selects nothing, so the next
        // range is tried.
        if (*suffix > 0)
          return {RangeAnswer::Satisfiable, *suffix >= length ? 0 : length - *suffix, length - 1};
      } else {
        const auto first = number(from);
        // An open end such as "100-" counts as the largest number and is clipped to the last byte
        // below.
        const auto last = to.empty() ? std::optional<int64_t>(kTooLarge) : number(to);
        if (!first || !last || *last < *first) return {};
        // For "bytes=900-,0-99" over 500 bytes, the first range starts past the end and the second
        // is answered.
        if (*first < length)
          return {RangeAnswer::Satisfiable, *first, *last >= length ? length - 1 : *last};
      }
    }
    if (comma == std::string_view::npos) return {};
    rest.remove_prefix(comma + 1);
  }
}
