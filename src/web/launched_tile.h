#pragma once
#include <string>

#include "content/tile_catalogue.h"
#include "control/output.h"

// What a launch plays, as every browser is to be told: the title and
// picture of the tile that plays CMD ("VLC", "CHROME", "EXTCHROME") with
// PARAMS (a file's path, already resolved from its media id, or an address)
// from LOCATION ("Local" or "Remote"). The title is the catalogue's (of
// several tiles of that target, the one titled SENTNAME), else a
// recording's kept title, else SENTNAME as the browser sent it, else the
// file's name or the address. The kind is "own-browser", "web",
// "recording", "music" (a tile of the Music section or a sound file),
// "film" (another file on the PC) or "stream" (another address); the media
// is a file's media id, as the section documents show it, else the address.
PlayedTile launchedTile(const SectionTiles& catalogue, const std::string& cmd,
                        const std::string& location, const std::string& params,
                        const std::string& sentName);

// The same from the catalogue as it stands (the vendor tiles and the user
// tile file, read afresh).
PlayedTile launchedTile(const std::string& cmd, const std::string& location,
                        const std::string& params, const std::string& sentName);
