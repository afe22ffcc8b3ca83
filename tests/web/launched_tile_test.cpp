/*
 * Checks how a launch becomes the title, picture, kind and media that browsers are shown. A small
 * catalogue text is parsed once, then each row of a table runs one launch through launchedTile()
 * and compares three fields of the result. The media field and the title's length limit are
 * checked after the table. Recordings are looked up by relative path, so the whole test runs
 * inside a temporary working folder.
 */
#include "web/launched_tile.h"

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "content/media_id_registry.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// Two tiles of one address with different titles, a film, a song tile in
// Music and the web tiles.
const char* const kCatalogue =
    "Section: Home\n"
    "Remote Media:\n\"News at Ten\"\n\"http://tv.example/live.m3u8\"\n\"news.png\"\n\" \"\n\"x\"\n"
    "Remote Media:\n\"Late News\"\n\"http://tv.example/live.m3u8\"\n\"late.png\"\n\" \"\n\"x\"\n"
    "Local Media:\n\"Holiday Film\"\n\"/films/holiday.mkv\"\n\"holiday.png\"\n\" \"\n\"x\"\n"
    "Browse:\n\"Weather\"\n\"http://weather.example/\"\n\"w.png\"\n\" \"\n\"x\"\n"
    "ExtBrowse:\n\"Videos\"\n\"http://videos.example/\"\n\"v.png\"\n\" \"\n\"x\"\n"
    "Section: Music\n"
    "Remote Media:\n\"Jazz Radio\"\n\"http://radio.example/jazz\"\n\"jazz.png\"\n\" \"\n\"x\"\n";

// What a launch shows every browser: the catalogue's title and picture
// before the sent text, a recording's kept title, then the sent text, then
// the file's name; the kind from the command, the section and the file.
TEST(LaunchedTile, TitleAndKindComeFromTheCatalogueFirst) {
  test_support::TempDir work;
  const fs::path before = fs::current_path();
  fs::current_path(work.path());
  // The folder has to exist first, because an ofstream creates a file but no folders, and fails
  // without a word.
  fs::create_directory("Recordings");
  std::ofstream("Recordings/_2024-05-03-21-40-12.ts") << "x";
  std::ofstream("Recordings/_2024-05-03-21-40-12.ts.title") << "Holiday Film\n";
  std::ofstream("Recordings/_2024-05-04-10-00-00.ts") << "x";  // no title kept

  const std::string catalogueText(kCatalogue);
  const SectionTiles catalogue = parseUiconfigText(catalogueText, catalogueText.size());
  // sent is the title the launch itself carries. An empty image in a row means that no catalogue
  // tile matched, since each tile above has a picture.
  struct Case {
    const char* what;
    const char* cmd;
    const char* location;
    std::string params;
    const char* sent;
    const char* title;
    const char* image;
    const char* kind;
  };
  // Rows that look alike differ in one point. A question mark ends the name in an address, so
  // "track.ogg?x=1" gives "track.ogg", but it belongs to the name of a local file, so "Who?.mkv"
  // stays whole. A sent title of one space counts as none. "Song.MP3" is music despite its
  // capitals, and the jazz address, which has no file ending, is music through its section.
  const Case cases[] = {
      {"a film of the catalogue, whatever was sent", "VLC", "Local", "/films/holiday.mkv",
       "Something else", "Holiday Film", "holiday.png", "film"},
      {"of two tiles of one address, the one sent", "VLC", "Remote", "http://tv.example/live.m3u8",
       "Late News", "Late News", "late.png", "stream"},
      {"of two, the first when the sent title is neither", "VLC", "Remote",
       "http://tv.example/live.m3u8", "", "News at Ten", "news.png", "stream"},
      {"a tile of the Music section", "VLC", "Remote", "http://radio.example/jazz", "",
       "Jazz Radio", "jazz.png", "music"},
      {"a web page", "CHROME", "Remote", "http://weather.example/", "", "Weather", "w.png", "web"},
      {"a page in the user's browser", "EXTCHROME", "Remote", "http://videos.example/", "",
       "Videos", "v.png", "own-browser"},
      {"the same address with another command is another tile", "CHROME", "Remote",
       "http://videos.example/", "Clips", "Clips", "", "web"},
      {"a recording: its kept title", "VLC", "Local", "Recordings/_2024-05-03-21-40-12.ts", "",
       "Holiday Film", "", "recording"},
      {"a recording without a kept title: the sent one", "VLC", "Local",
       "Recordings/_2024-05-04-10-00-00.ts", "Morning", "Morning", "", "recording"},
      {"a recording the list does not hold is a file", "VLC", "Local", "Recordings/../secret.ts",
       "", "secret.ts", "", "film"},
      {"no tile: the sent title, cut at a control byte", "VLC", "Local", "/music/Song.MP3",
       "Song\nlong", "Song", "", "music"},
      {"no tile and nothing sent: the file's name", "VLC", "Local", "/films/Summer.mkv", " ",
       "Summer.mkv", "", "film"},
      {"a file whose name holds a question mark", "VLC", "Local", "/films/Who?.mkv", "",
       "Who?.mkv", "", "film"},
      {"an address of nothing known: its last part", "VLC", "Remote",
       "http://songs.example/a/track.ogg?x=1", "", "track.ogg", "", "music"},
      {"an address with nothing after its host: the address", "VLC", "Remote", "http://x.example/",
       "", "x.example", "", "stream"},
  };
  for (const Case& c : cases) {
    // Adds the row's description to a failure, as the three checks below print none themselves.
    SCOPED_TRACE(c.what);
    const PlayedTile tile = launchedTile(catalogue, c.cmd, c.location, c.params, c.sent);
    EXPECT_EQ(tile.title, c.title);
    EXPECT_EQ(tile.image, c.image);
    EXPECT_EQ(tile.kind, c.kind);
  }
  // A file is named by its media id, as the section documents show it; an
  // address as it stands.
  EXPECT_EQ(launchedTile(catalogue, "VLC", "Local", "/films/holiday.mkv", "").media,
            mediaIdText(mediaIdOf("/films/holiday.mkv")));
  EXPECT_EQ(launchedTile(catalogue, "CHROME", "Remote", "http://weather.example/", "").media,
            "http://weather.example/");
  // No tile has this address, so the sent title is used, and its 70 characters are cut to 64.
  const std::string longTitle(70, 'a');
  EXPECT_EQ(launchedTile(catalogue, "VLC", "Remote", "http://x.example/", longTitle).title,
            std::string(64, 'a'));
  // Goes back before work is destroyed at the end of the scope, so the process does not stand in a
  // removed folder. The checks above are all EXPECT, so a failed one still reaches this line.
  fs::current_path(before);
}

}  // namespace
