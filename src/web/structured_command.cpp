/*
 * Takes structured commands apart, first into segments and then each segment into name and value,
 * and reads decimal numbers from values.
 */
#include "web/structured_command.h"

#include <limits>
#include <string_view>

#include "core/log.h"
#include "web/split_on_marker.h"

namespace {

// More cuts than any command shorter than the working buffer can hold.
constexpr int kUnlimitedCuts = static_cast<int>(kCommandBufferBytes);

}  // namespace

std::vector<std::string> commandSegments(const std::string& commandText) {
  return splitOnMarker(commandText, kFieldMarker, kUnlimitedCuts);
}

CommandField splitField(const std::string& segment) {
  const std::string_view marker = kValueMarker;
  // Enough cuts to show a surplus marker: "id=PL=3=PL=4" gives 3 parts, which callers can refuse.
  std::vector<std::string> parts = splitOnMarker(segment, marker, 3);
  CommandField field;
  field.parts = parts.size();
  field.name = std::move(parts[0]);
  if (parts.size() > 1) {
    field.value = std::move(parts[1]);
  } else if (std::string_view(field.name).ends_with(marker)) {
    // splitOnMarker leaves a marker at the very end uncut, so "name=PL=" arrives whole and is
    // trimmed to "name" here.
    field.name.resize(field.name.size() - marker.size());
  }
  return field;
}

bool parseDecimalInt(const std::string& text, int& number) {
  std::size_t at = text.find_first_not_of(' ');
  if (at == std::string::npos) return false;
  const bool negative = text[at] == '-';
  if (text[at] == '-' || text[at] == '+') ++at;
  if (at == text.size()) return false;
  long long value = 0;
  for (; at < text.size(); ++at) {
    if (text[at] < '0' || text[at] > '9') return false;
    value = value * 10 + (text[at] - '0');
    // Checked after each digit, so value cannot overflow however long the text is. 2147483648
    // itself passes because its negative is a valid int; the positive one is refused below.
    if (value > 2147483648LL) return false;
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<int>::max()) return false;
  number = static_cast<int>(value);
  return true;
}

CommandAnswer refuseCommand(const std::string& commandText, const char* caption) {
  writeLogOncePer(caption, std::string("Command refused, ") + caption + " " + commandText);
  return plainAnswer("500");
}
