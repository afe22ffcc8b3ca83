#pragma once
#include <string>

// The program log "morvext.log" in the current directory: one time-stamped
// line per event, flushed at once, callable from any thread, silent while
// closed. Run by a service manager (standard error is the journal), each
// line also goes to standard error without its time and line end CR LF.
//
// A flood cannot fill the disk: the log takes bursts of up to
// kLogBurstLines lines and kLogLinesPerSecond lines a second after them
// (at most about 200 KiB a second of 2 KiB lines); lines beyond are
// counted, and the next line written after them says how many were left out.
inline constexpr int kLogBurstLines = 2000;
inline constexpr int kLogLinesPerSecond = 100;
void openLog();
void writeLog(const std::string& text);
// For a line the program writes to standard output or error itself as well:
// into the log file only, so that the journal does not get it twice.
void writeLogBesideOwnOutput(const std::string& text);
// For events other computers can cause (a refused request): a line of KIND
// is written at most once per kLogRepeatSeconds; the next one after that
// says how many of its kind were left out meanwhile.
inline constexpr int kLogRepeatSeconds = 10;
void writeLogOncePer(const std::string& kind, const std::string& text);
void writeLogText(const std::string& prefix, const std::string& text);
void writeLogNumber(const std::string& prefix, long long number);
void closeLog();
bool logIsOpen();

// The line as written: time text, three blanks, message, CR LF; cut to fit
// the 2048-byte line buffer (the line end is always kept). Control bytes and
// bytes that are not UTF-8 in the message are written as escapes ("\n",
// "\r", "\t", "\x01"), so every event is one line of text whatever it
// quotes.
std::string formatLogLine(const std::string& timeText, const std::string& message);
