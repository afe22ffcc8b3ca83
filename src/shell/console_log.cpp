/*
 * Appends each console message as one block, opening and closing the file per call.
 */
#include "shell/console_log.h"

#include <cstdio>

ConsoleLog::ConsoleLog(std::string workingDirectory) : path_(std::move(workingDirectory) + "/console.log") {}

std::string consoleLogBlock(const std::string& message, const std::string& source, int line) {
  return "Message: " + message + "\r\nSource: " + source + "\r\nLine: " + std::to_string(line) +
         "\r\n-----------------------\r\n";
}

bool ConsoleLog::append(const std::string& message, const std::string& source, int line) {
  const std::string block = consoleLogBlock(message, source, line);
  std::lock_guard lock(mutex_);
  std::FILE* file = std::fopen(path_.c_str(), "ae");
  if (!file) return false;
  const bool written = std::fwrite(block.data(), 1, block.size(), file) == block.size();
  // fclose stands first so that the file is closed even after a short write; it also flushes the
  // buffer, so a full disk may show only here.
  return std::fclose(file) == 0 && written;
}
