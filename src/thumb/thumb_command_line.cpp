#include "thumb/thumb_command_line.h"

namespace {

constexpr size_t kScanLimit = 1024;
constexpr size_t kThumbPathLimit = 1023;

// The position of BYTE in TEXT within LIMIT bytes from FROM.
std::optional<size_t> findWithin(const std::string& text, char byte, size_t from) {
  size_t end = from + kScanLimit < text.size() ? from + kScanLimit : text.size();
  for (size_t i = from; i < end; ++i)
    if (text[i] == byte) return i;
  return std::nullopt;
}

}  // namespace

std::optional<ThumbRequest> parseThumbCommandLine(const std::string& commandLine) {
  std::optional<size_t> marker;
  size_t scanEnd = commandLine.size() < kScanLimit ? commandLine.size() : kScanLimit;
  for (size_t i = 0; i < scanEnd && i + 1 < commandLine.size(); ++i) {
    if (commandLine[i] == '@' && commandLine[i + 1] == '"') {
      marker = i;
      break;
    }
  }
  if (!marker) return std::nullopt;
  size_t mediaStart = *marker + 2;
  std::optional<size_t> mediaEnd = findWithin(commandLine, '"', mediaStart);
  if (!mediaEnd) return std::nullopt;
  std::optional<size_t> thumbEnd = findWithin(commandLine, '"', *mediaEnd + 1);
  if (!thumbEnd) return std::nullopt;
  ThumbRequest request;
  request.mediaPath = commandLine.substr(mediaStart, *mediaEnd - mediaStart);
  request.thumbPath = commandLine.substr(*mediaEnd + 1, *thumbEnd - *mediaEnd - 1);
  if (request.thumbPath.size() > kThumbPathLimit) request.thumbPath.resize(kThumbPathLimit);
  if (request.mediaPath.empty() || request.thumbPath.empty()) return std::nullopt;
  return request;
}

std::string joinArguments(int argc, char** argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += argv[i];
  }
  return line;
}
