#pragma once
#include <optional>
#include <string>

#include "web/command_answer.h"

class Switcher;

// The player's seek bar, resume, track and volume commands, on the player
// of the live output:
//   cmd=vlcSEEK&PL&ms=PL=<position in ms>
//   cmd=vlcSTARTOVER
//   cmd=vlcTRACKS&PL&audio=PL=<index>&PL&subtitle=PL=<index>   (-1: default / none)
//   cmd=vlcVOLUME&PL&percent=PL=<0..100>
// Each answers "OK", "INHEADER" while the intro plays, "FAIL: " and the
// reason when what plays cannot do it, "500" for a malformed command.
// Nothing when COMMANDTEXT is none of them.
std::optional<CommandAnswer> runPlayerCommand(Switcher& switcher, const std::string& commandText);
