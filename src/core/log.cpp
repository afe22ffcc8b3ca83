#include "core/log.h"

#include <cstdio>
#include <ctime>
#include <mutex>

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

}  // namespace

std::string formatLogLine(const std::string& timeText, const std::string& message) {
  static const std::string kSeparator = "   ";
  static const std::string kLineEnd = "\r\n";
  std::string line = timeText + kSeparator;
  const std::size_t room = kLineBufferSize - 1 - kLineEnd.size();
  if (line.size() > room) line.resize(room);
  line.append(message, 0, room - line.size());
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
