#pragma once
#include <optional>
#include <string>

#include "web/command_answer.h"

#include "web/web_context.h"

// The fixed-word commands: the whole command text is "cmd=" and the word.
// No value when COMMANDTEXT is none of them.
std::optional<CommandAnswer> runFixedCommand(WebContext& context, const std::string& commandText);
