#pragma once
#include <optional>
#include <string>

// The two paths the thumbnail maker gets from its command line: an at sign
// and a double quote, the media path, a double quote, the thumbnail path,
// a double quote. The bytes are taken as they are, without any conversion.
struct ThumbRequest {
  std::string mediaPath;
  std::string thumbPath;
};

// COMMANDLINE is the program's arguments joined by single blanks.
std::optional<ThumbRequest> parseThumbCommandLine(const std::string& commandLine);
std::string joinArguments(int argc, char** argv);
