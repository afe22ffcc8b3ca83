#pragma once
#include <mutex>
#include <string>

// "console.log" in the shell's working directory: one block per console
// message of any page,
//   Message: <text>\r\nSource: <address>\r\nLine: <n>\r\n-----------------------\r\n
// A file that cannot be opened skips the message.
class ConsoleLog {
 public:
  explicit ConsoleLog(std::string workingDirectory);

  // Texts are UTF-8. False when the file could not be written.
  bool append(const std::string& message, const std::string& source, int line);
  const std::string& path() const { return path_; }

 private:
  std::mutex mutex_;
  std::string path_;
};

std::string consoleLogBlock(const std::string& message, const std::string& source, int line);
