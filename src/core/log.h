#pragma once
#include <string>

// The program log "morvext.log" in the current directory: one time-stamped
// line per event, flushed at once, callable from any thread, silent while
// closed.
void openLog();
void writeLog(const std::string& text);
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
