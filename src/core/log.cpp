#include "core/log.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/utf8_text.h"
#include "platform/journal_stream.h"

namespace {

constexpr std::size_t kLineBufferSize = 2048;  // including the terminator

using SteadyClock = std::chrono::steady_clock;

std::mutex logMutex;
std::FILE* logFile = nullptr;
// Under a service manager the lines also go to the journal (standard error),
// without time (the journal keeps its own) and without carriage returns.
bool toJournal = false;

// The flood guard of the whole log (under logMutex): a bucket of lines that
// refills at kLogLinesPerSecond.
double lineAllowance = kLogBurstLines;
SteadyClock::time_point allowanceAt = SteadyClock::now();
long long linesLeftOut = 0;

bool takeLineAllowance() {
  const SteadyClock::time_point now = SteadyClock::now();
  const double seconds = std::chrono::duration<double>(now - allowanceAt).count();
  allowanceAt = now;
  lineAllowance = std::min<double>(kLogBurstLines, lineAllowance + seconds * kLogLinesPerSecond);
  if (lineAllowance < 1) return false;
  lineAllowance -= 1;
  return true;
}

// Per kind of outside event: when its last line was written and how many
// were left out since. Bounded: past kMaxKinds kinds the table starts over.
struct KindRecord {
  SteadyClock::time_point lastWritten;
  long long leftOut = 0;
};
constexpr std::size_t kMaxKinds = 256;
std::mutex kindsMutex;
std::unordered_map<std::string, KindRecord> kinds;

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

namespace {

std::string journalLine(const std::string& message) {
  std::string line;
  appendEscaped(line, message, kLineBufferSize - 2);
  return line + "\n";
}

}  // namespace

void openLog() {
  {
    std::lock_guard lock(logMutex);
    toJournal = platform::standardErrorIsJournal();
    if (logFile) std::fclose(logFile);
    logFile = std::fopen("morvext.log", "wbe");  // not inherited by started programs
    lineAllowance = kLogBurstLines;
    linesLeftOut = 0;
  }
  writeLog("Morvext Initialising...");
}

namespace {

void writeLogLine(const std::string& text, bool mirrorToJournal) {
  std::lock_guard lock(logMutex);
  if (!logFile) return;
  if (!takeLineAllowance()) {
    ++linesLeftOut;
    return;
  }
  std::vector<std::string> messages;
  if (linesLeftOut > 0) {
    messages.push_back(std::to_string(linesLeftOut) + " log lines left out (more than " +
                       std::to_string(kLogLinesPerSecond) + " a second)");
    linesLeftOut = 0;
  }
  messages.push_back(text);
  std::string lines;
  for (const std::string& message : messages) lines += formatLogLine(currentTimeText(), message);
  std::fwrite(lines.data(), 1, lines.size(), logFile);
  std::fflush(logFile);
  if (toJournal) {
    std::string journal;
    if (messages.size() > 1) journal += journalLine(messages.front());  // the count left out
    if (mirrorToJournal) journal += journalLine(text);
    std::fwrite(journal.data(), 1, journal.size(), stderr);
  }
}

}  // namespace

void writeLog(const std::string& text) { writeLogLine(text, true); }

void writeLogBesideOwnOutput(const std::string& text) { writeLogLine(text, false); }

void writeLogOncePer(const std::string& kind, const std::string& text) {
  long long leftOut = 0;
  {
    std::lock_guard lock(kindsMutex);
    const SteadyClock::time_point now = SteadyClock::now();
    auto found = kinds.find(kind);
    if (found == kinds.end()) {
      if (kinds.size() >= kMaxKinds) kinds.clear();
      kinds[kind].lastWritten = now;
    } else if (now - found->second.lastWritten < std::chrono::seconds(kLogRepeatSeconds)) {
      ++found->second.leftOut;
      return;
    } else {
      leftOut = found->second.leftOut;
      found->second = KindRecord{now, 0};
    }
  }
  if (leftOut == 0) writeLog(text);
  else writeLog(text + " (" + std::to_string(leftOut) + " more like this left out)");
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
