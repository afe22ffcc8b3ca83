#include "core/log.h"

#include <cstdio>
#include <ctime>
#include <mutex>
#include <string_view>

#include "core/utf8_text.h"

namespace {

constexpr std::size_t kLineBufferSize = 2048;  // including the terminator

std::mutex logMutex;
std::FILE* logFile = nullptr;

std::string currentTimeText() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[80];
  std::size_t length = std::strftime(text, sizeof text, "%d-%m-%Y %I:%M:%S", &local);
  return std::string(text, length);
}

// The escape a log line holds for a byte that cannot stand for itself.
std::string escapeOf(unsigned char byte) {
  switch (byte) {
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '\t': return "\\t";
    default: {
      char text[8];
      std::snprintf(text, sizeof text, "\\x%02x", byte);
      return text;
    }
  }
}

// Appends MESSAGE to LINE until LINE holds ROOM bytes. Control bytes and
// bytes that are not UTF-8 go in as escapes, so that outside text can
// neither start a line of its own nor make the file binary. An escape or
// character that does not fit whole ends the message there.
void appendEscaped(std::string& line, std::string_view message, std::size_t room) {
  for (std::size_t at = 0; at < message.size();) {
    const auto byte = static_cast<unsigned char>(message[at]);
    const std::size_t length = utf8CharacterLength(message, at);
    const bool plain = length > 1 || (length == 1 && byte >= 0x20 && byte != 0x7f);
    const std::string piece = plain ? std::string(message.substr(at, length)) : escapeOf(byte);
    if (line.size() + piece.size() > room) return;
    line += piece;
    at += plain ? length : 1;
  }
}

}  // namespace

std::string formatLogLine(const std::string& timeText, const std::string& message) {
  static const std::string kSeparator = "   ";
  static const std::string kLineEnd = "\r\n";
  std::string line = timeText + kSeparator;
  const std::size_t room = kLineBufferSize - 1 - kLineEnd.size();
  if (line.size() > room) line.resize(room);
  appendEscaped(line, message, room);
  line += kLineEnd;
  return line;
}

void openLog() {
  {
    std::lock_guard lock(logMutex);
    if (logFile) std::fclose(logFile);
    logFile = std::fopen("morvext.log", "wbe");  // not inherited by started programs
  }
  writeLog("Morvext Initialising...");
}

void writeLog(const std::string& text) {
  std::lock_guard lock(logMutex);
  if (!logFile) return;
  const std::string line = formatLogLine(currentTimeText(), text);
  std::fwrite(line.data(), 1, line.size(), logFile);
  std::fflush(logFile);
}

void writeLogText(const std::string& prefix, const std::string& text) { writeLog(prefix + text); }

void writeLogNumber(const std::string& prefix, long long number) {
  writeLog(prefix + std::to_string(number));
}

void closeLog() {
  writeLog("Morvext Closing...");
  std::lock_guard lock(logMutex);
  if (logFile) std::fclose(logFile);
  logFile = nullptr;
}

bool logIsOpen() {
  std::lock_guard lock(logMutex);
  return logFile != nullptr;
}
