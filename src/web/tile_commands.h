#pragma once
#include <string>

#include "media/player.h"

#include "web/command_answer.h"
#include "web/local_thumb.h"

// "cmd=saveTile&PL&..." with seven fields (id, exe, cmd, name, params, cat,
// image) and "cmd=deleteTile&PL&id=PL=..&PL&cat=PL=..": the user tile file
// is rewritten. A save answers what stands:
// {"result":"ok","id":"3","cat":"movies","title":"News"} and, when it took
// the place of another tile, "replaced" with that tile's title; a delete
// {"result":"ok"}. An edit that cannot be done as asked (a value too long or
// unusable, no room, no such tile, an unreadable tile file) changes nothing
// and answers {"result":"refused","reason":"..."}; a malformed command
// answers "500".
// A tile of a file on the PC must name a file that is there ("No such file"
// otherwise); without a picture of its own it gets one made by MAKETHUMB.
CommandAnswer saveTileCommand(const std::string& commandText,
                              const ThumbnailMaker& makeThumb = makeThumbnail);
CommandAnswer deleteTileCommand(const std::string& commandText);
