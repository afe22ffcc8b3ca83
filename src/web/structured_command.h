#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "web/command_answer.h"

// Structured commands: fields separated by "&PL&", each a name and a value
// separated by "=PL=".
inline constexpr const char* kFieldMarker = "&PL&";
inline constexpr const char* kValueMarker = "=PL=";
// The working buffer a structured command is copied into; the command text
// must be shorter.
inline constexpr std::size_t kCommandBufferBytes = 1024;

struct CommandField {
  std::string name;
  std::string value;
  std::size_t parts = 1;  // pieces the segment was cut into at "=PL="; more than 2 is an error
};

std::vector<std::string> commandSegments(const std::string& commandText);

// A segment without "=PL=", or whose "=PL=" ends it, is a name with an empty
// value.
CommandField splitField(const std::string& segment);

// A decimal integer (optional leading blanks and sign, then digits, nothing
// else, within int range); false otherwise.
bool parseDecimalInt(const std::string& text, int& number);

// A command the request got wrong: answered "500" and written to the log
// as plain text after CAPTION, once per kLogRepeatSeconds for each caption
// (a flood of bad requests neither raises boxes on the PC nor fills the
// log). Boxes are for what the person at the PC does.
CommandAnswer refuseCommand(const std::string& commandText, const char* caption);
