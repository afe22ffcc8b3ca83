#pragma once
#include <string>

#include "web/command_answer.h"

// "cmd=saveTile&PL&..." with seven fields (id, exe, cmd, name, params, cat,
// image) and "cmd=deleteTile&PL&id=PL=..&PL&cat=PL=..": the user tile file
// is rewritten; {"result":"ok"}, or "500" after a message box (also for a
// delete that names no tile and a save that would pass the tile texts' limit).
CommandAnswer saveTileCommand(const std::string& commandText);
CommandAnswer deleteTileCommand(const std::string& commandText);
