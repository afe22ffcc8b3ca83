#pragma once
#include <optional>
#include <string>

#include "web/command_answer.h"

class Switcher;

// The fixed-word commands: the whole command text is "cmd=" and the word.
// No value when COMMANDTEXT is none of them.
std::optional<CommandAnswer> runFixedCommand(Switcher& switcher, const std::string& commandText);
