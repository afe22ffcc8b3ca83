/*
 * Checks how catalogue text becomes tiles and how tiles become the user's file again. Parser tests
 * feed text straight in or through loadCatalogue, which joins the vendor's text and the user file;
 * writer tests build tiles with makeNewTile and compare userTileFileText byte for byte. Rewrite
 * tests run the whole circle through the file in a DataFolder: read both texts, change one tile,
 * write back the user's part. Within such a test the calls build on each other, since each leaves
 * the file that the next one reads, so their order and indexes belong together.
 */
#include "content/tile_catalogue.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <string>
#include <vector>

#include "data_folder.h"

namespace {

using content_test::DataFolder;

// Builds one tile as the parser reads it: a header line, then five quoted value lines for title,
// params, image, album and type. Nothing is escaped, so a quote or backslash passed in reaches the
// parser as it is.
std::string tile(const std::string& header, const std::string& title, const std::string& params,
                 const std::string& type = "t") {
  return header + "\n\"" + title + "\"\n\"" + params + "\"\n\"img\"\n\"alb\"\n\"" + type + "\"\n";
}

// The six blocks as the writer lays them out, in the order of the section indexes: Home is 0,
// Games is 5. The text ends inside Games, so a tile appended directly to it belongs to Games.
const std::string kEmptyBlocks =
    "#-----------------\nSection: Home\n#---------------- - \n\n"
    "#-----------------\nSection: Movies\n#---------------- - \n\n"
    "#-----------------\nSection: Music\n#---------------- - \n\n"
    "#-----------------\nSection: TV\n#---------------- - \n\n"
    "#-----------------\nSection: Apps\n#---------------- - \n\n"
    "#-----------------\nSection: Games\n#---------------- - \n\n";

std::vector<int> kindsOf(const std::vector<TileRecord>& tiles) {
  std::vector<int> kinds;
  for (const auto& t : tiles) kinds.push_back(t.kind);
  return kinds;
}

// Headers differ in how strictly they match. "Local Media" also matches with more text behind it,
// while the recordings header must be the whole line, as one trailing space makes it unknown.
// Lines after an unknown header are tested as headers themselves, not taken as its values.
TEST(UiconfigParser, HeaderTestsInOrder) {
  const std::string text =
      tile("Local Media", "no colon", "p") +           // Home: no section line yet
      tile("Local Media: and more", "words", "p") +
      tile("ExtBrowser", "ext", "p") +
      "Browse: x\n"                                    // skipped, and so are its lines
      "Recording List Tile \n"                         // skipped (trailing space)
      "#Local Media:\n"                                // a comment
      "Recording List Tile\n" +
      tile("Remote Media:", "value lines are never headers", "Section: Music") +
      "Section: Movies and more\n" +
      tile("Browse:", "a\"b", "C:\\Films\\a.mp4") +
      "\n\n\nSection: Games\n" +
      "Local Media:\n\"cut\"\n\"off\"\n";  // the text ends inside the tile
  // The second argument is the length of the vendor's part. With 0 the whole text counts as the
  // user's.
  const SectionTiles sections = parseUiconfigText(text, 0);

  EXPECT_EQ(kindsOf(sections[0]),
            (std::vector<int>{LocalMedia, LocalMedia, ExtBrowse, RecordingList, RemoteMedia}));
  // The five lines after a header are taken as values whatever they say, so this one neither
  // switches to Music nor ends the tile.
  EXPECT_STREQ(sections[0][4].params, "Section: Music");
  ASSERT_EQ(sections[1].size(), 1u);
  EXPECT_EQ(sections[1][0].kind, Browse);
  // One character is taken off each end of a value line, so the quote in the middle stays.
  EXPECT_STREQ(sections[1][0].title, "a\"b");
  EXPECT_STREQ(sections[1][0].params, "C:/Films/a.mp4");
  EXPECT_TRUE(sections[5].empty());  // Games: the cut tile is dropped
  for (int s : {2, 3, 4}) EXPECT_TRUE(sections[static_cast<std::size_t>(s)].empty());
}

// Offers Home 302 tiles: one from the vendor, "mine", and 300 recordings tiles, which are one line
// each and take no values. The list stops at its limit and keeps the earliest tiles.
TEST(UiconfigParser, EditableByOriginShortValuesAndSectionLimit) {
  const std::string vendor = tile("Browse:", "vendor", "v");
  std::string user = "Local Media:\n\"mine\"\nx\n\"\"\n\"a\"\n\"t\"\n";
  for (int i = 0; i < 300; ++i) user += "Recording List Tile\n";
  const SectionTiles sections = parseUiconfigText(vendor + user, vendor.size());

  ASSERT_EQ(sections[0].size(), kMaxTilesPerSection);
  // A tile's origin follows from where it stands in the text: before vendor.size() it is the
  // vendor's, from there on the user's. The flag is the text "false" or "true", not a bool.
  EXPECT_STREQ(sections[0][0].editable, "false");
  EXPECT_STREQ(sections[0][1].editable, "true");
  EXPECT_STREQ(sections[0][1].params, "");  // a one-character value line
  EXPECT_STREQ(sections[0][1].image, "");
}

TEST(UiconfigParser, UserFileLosesCrBeforeLf) {
  DataFolder data;
  data.write(kUserTileFileName, "Section: TV\r\nRemote Media:\r\n\"t\"\r\n\"p\"\r\n\"i\"\r\n\"a\"\r\n\"x\"\r\n");
  const std::string vendor = "Recording List Tile\n";
  const Catalogue catalogue = loadCatalogue(vendor.data(), vendor.size());
  ASSERT_EQ(catalogue.sections[3].size(), 1u);
  EXPECT_STREQ(catalogue.sections[3][0].params, "p");
  EXPECT_STREQ(catalogue.sections[3][0].type, "x");
  EXPECT_EQ(catalogue.sections[0].size(), 1u);
  // The length is counted after the carriage returns are gone: 12 for the section line, 14 for the
  // header and 5 times 4 for the values make 46. With its seven carriage returns the file has 53
  // bytes.
  EXPECT_EQ(catalogue.combinedLength, vendor.size() + 46);

  const std::string huge(70000, '#');
  EXPECT_EQ(loadCatalogue(huge.data(), huge.size()).combinedLength, kMaxUiconfigText);
}

// CHROME and EXTCHROME choose the header by themselves; for VLC the location decides, and one that
// is not "Local" counts as remote. A new tile gets a single space as album and "userContent" as
// type.
TEST(UiconfigWriter, NewTileKindsAndValueCuts) {
  struct Case {
    const char* location;
    const char* cmd;
    const char* header;
  };
  const Case cases[] = {
      {"Local", "VLC", "Local Media:"},     {"Remote", "VLC", "Remote Media:"},
      {"Local", "CHROME", "Browse:"},       {"Local", "EXTCHROME", "ExtBrowse:"},
      {"Elsewhere", "VLC", "Remote Media:"},
  };
  for (const Case& c : cases) {
    SectionTiles sections;
    sections[0].push_back(makeNewTile(c.location, c.cmd, "T", "p", "i"));
    const std::string expected = std::string(kBackslashesKeptLine) +
                                 "#-----------------\nSection: Home\n#---------------- - \n\n" +
                                 c.header + "\n\"T\"\n\"p\"\n\"i\"\n\" \"\n\"userContent\"\n\n";
    // Compares just the start of the file, up to the end of the new tile, because the other five
    // empty blocks follow it.
    EXPECT_EQ(userTileFileText(sections).substr(0, expected.size()), expected) << c.cmd << c.location;
  }

  SectionTiles sections;
  sections[0].push_back(makeNewTile("Local", "VLC", std::string(70, 'x'), std::string(600, 'p'), "i"));
  // A tab ends the value, so "Tab\there" is written as "Tab", but the byte 0x7F is kept.
  sections[0].push_back(makeNewTile("Local", "VLC", "Tab\there", "Caf\xC3\xA9 au lait", "i\x7f"));
  const std::string text = userTileFileText(sections);
  EXPECT_NE(text.find("\"" + std::string(64, 'x') + "\"\n\"" + std::string(511, 'p') + "\"\n"),
            std::string::npos);
  EXPECT_NE(text.find("Local Media:\n\"Tab\"\n\"Caf\xC3\xA9 au lait\"\n\"i\x7f\"\n"), std::string::npos);
  // Empty sections still get their headings, so the file has the same six blocks whatever it
  // holds.
  EXPECT_EQ(userTileFileText(SectionTiles{}), std::string(kBackslashesKeptLine) + kEmptyBlocks);
}

TEST(UiconfigWriter, UnicodeTextStaysWholeUpToItsLimits) {
  // テレビ (TV), each character three bytes.
  const std::string tv = "\xE3\x83\x86\xE3\x83\xAC\xE3\x83\x93";
  std::string longTitle;
  for (int i = 0; i < 30; ++i) longTitle += tv;  // 90 characters, 270 bytes
  // 21 times three characters plus one more makes 64 characters, which are 192 bytes.
  std::string sixtyFour;
  for (int i = 0; i < 21; ++i) sixtyFour += tv;
  sixtyFour += "\xE3\x83\x86";
  // In Latin-1 style "Caf\xE9 noir" the byte E9 would open a three-byte character, but a space
  // follows, so the value ends before it. In the last case 510 bytes plus a two-byte character
  // would be 512, one too many, so the whole character goes and 510 remain. The literal "a\xFF"
  // "b" is split because the b would otherwise be read as a hex digit.
  const struct {
    std::string title;
    std::string params;
    std::string writtenTitle;
    std::string writtenParams;
  } cases[] = {
      {"Caf\xC3\xA9", "/films/\xC3\xA9t\xC3\xA9.mkv", "Caf\xC3\xA9", "/films/\xC3\xA9t\xC3\xA9.mkv"},
      {tv, "http://tv/", tv, "http://tv/"},
      // 64 characters of a longer title, not 64 bytes.
      {longTitle, "p", sixtyFour, "p"},
      // Bytes that are not UTF-8 end a value as control bytes do.
      {"Caf\xE9 noir", "a\xFF" "b", "Caf", "a"},
      // 511 bytes at most, never half a character.
      {"t", std::string(510, 'p') + "\xC3\xA9", "t", std::string(510, 'p')},
  };
  for (const auto& c : cases) {
    SectionTiles sections;
    sections[0].push_back(makeNewTile("Remote", "VLC", c.title, c.params, "i"));
    EXPECT_NE(userTileFileText(sections).find("Remote Media:\n\"" + c.writtenTitle + "\"\n\"" +
                                              c.writtenParams + "\"\n"),
              std::string::npos)
        << c.writtenTitle;
  }
}

// Arguments after the section are the index to delete and the index to save at, with -1 for the
// one not used. Indexes count the combined list, vendor tiles first, not the tiles of the user
// file. Home starts with four: two from the vendor, then the user file's recordings line and the
// film.
TEST(TileRewrite, SaveAndDeleteRoundTrip) {
  DataFolder data;
  const std::string vendor = "Recording List Tile\n" + tile("Browse:", "Vendor page", "http://v/");
  // Home: recordings, vendor page (both from the vendor), then the user's.
  data.write(kUserTileFileName,
             "Recording List Tile\r\n" + tile("Local Media:", "Film", "C:\\Films\\a.mp4", "userContent") +
                 "Section: Music\n" + tile("Remote Media:", "Radio", "http://r/"));

  // The film's backslashes come back as slashes, while album and type are kept as they were read.
  const std::string film = "Local Media:\n\"Film\"\n\"C:/Films/a.mp4\"\n\"img\"\n\"alb\"\n\"userContent\"\n\n";
  const std::string radio = "Remote Media:\n\"Radio\"\n\"http://r/\"\n\"img\"\n\"alb\"\n\"t\"\n\n";
  // Expected user file with the given tiles in Home and Music and the other four sections empty.
  auto fileWith = [](const std::string& home, const std::string& music) {
    return std::string(kBackslashesKeptLine) +
           "#-----------------\nSection: Home\n#---------------- - \n\n" + home +
           "#-----------------\nSection: Movies\n#---------------- - \n\n"
           "#-----------------\nSection: Music\n#---------------- - \n\n" + music +
           "#-----------------\nSection: TV\n#---------------- - \n\n"
           "#-----------------\nSection: Apps\n#---------------- - \n\n"
           "#-----------------\nSection: Games\n#---------------- - \n\n";
  };
  const TileRecord page = makeNewTile("Remote", "CHROME", "Page", "http://p/", "img");
  const std::string pageText = "Browse:\n\"Page\"\n\"http://p/\"\n\"img\"\n\" \"\n\"userContent\"\n\n";

  // A new tile that would land nowhere (past the count, or in no section) and
  // a delete that names no tile are refused, and the file is left as it was.
  const std::string before = data.read(kUserTileFileName);
  EXPECT_EQ(rewriteUserTiles(vendor, "home", -1, 5, &page), TileEdit::NoSuchPlace);
  EXPECT_EQ(rewriteUserTiles(vendor, "nosuchsection", -1, 0, &page), TileEdit::NoSuchPlace);
  for (const int missing : {-5, -1, 4, 7, 99999})
    EXPECT_EQ(rewriteUserTiles(vendor, "home", missing, -1, nullptr), TileEdit::NoSuchPlace) << missing;
  EXPECT_EQ(rewriteUserTiles(vendor, "nosuchsection", 0, -1, nullptr), TileEdit::NoSuchPlace);
  EXPECT_EQ(data.read(kUserTileFileName), before);

  // A delete of the vendor's tile rewrites: the recordings line of the user
  // file and the vendor tiles are gone from it.
  ASSERT_EQ(rewriteUserTiles(vendor, "home", 1, -1, nullptr), TileEdit::Done);
  EXPECT_EQ(data.read(kUserTileFileName), fileWith(film, radio));

  ASSERT_EQ(rewriteUserTiles(vendor, "home", -1, 3, &page), TileEdit::Done);  // index = count: appended
  EXPECT_EQ(data.read(kUserTileFileName), fileWith(film + pageText, radio));

  // The new tile takes the vendor tile's place in the list and, being the user's, is written, so
  // it comes before the film. The vendor tile returns at index 1 on the next read and the user
  // file has grown by one.
  ASSERT_EQ(rewriteUserTiles(vendor, "home", -1, 1, &page), TileEdit::Done);  // over the vendor tile
  EXPECT_EQ(data.read(kUserTileFileName), fileWith(pageText + film + pageText, radio));

  ASSERT_EQ(rewriteUserTiles(vendor, "home", 0, -1, nullptr), TileEdit::Done);  // the recordings tile
  EXPECT_EQ(data.read(kUserTileFileName), fileWith(pageText + film + pageText, radio));

  ASSERT_EQ(rewriteUserTiles(vendor, "music", 0, -1, nullptr), TileEdit::Done);
  EXPECT_EQ(data.read(kUserTileFileName), fileWith(pageText + film + pageText, ""));

  // The program's own entry points (no vendor text held in this process).
  ASSERT_EQ(deleteTile(1, "home"), TileEdit::Done);
  EXPECT_EQ(data.read(kUserTileFileName), fileWith(pageText + pageText, ""));
  // Saving at the index of an existing user tile replaces it: the first page becomes the clip and
  // the count stays two.
  ASSERT_EQ(saveTile(0, "home", "Local", "VLC", "Clip", "Video/intro.ts", "i"), TileEdit::Done);
  EXPECT_EQ(data.read(kUserTileFileName),
            fileWith("Local Media:\n\"Clip\"\n\"Video/intro.ts\"\n\"i\"\n\" \"\n\"userContent\"\n\n" + pageText, ""));
}

TEST(TileRewrite, AFullSectionHasNoRoomForOneMoreTile) {
  DataFolder data;
  const TileRecord page = makeNewTile("Remote", "CHROME", "Page", "http://p/", "img");
  std::string full;
  for (std::size_t n = 0; n < kMaxTilesPerSection; ++n) full += tile("Browse:", "T", "http://t/");
  // An index equal to the count normally appends, but here the count is already the section's
  // limit.
  EXPECT_EQ(rewriteUserTiles(full, "home", -1, static_cast<int>(kMaxTilesPerSection), &page),
            TileEdit::NoSuchPlace);
}

TEST(TileRewrite, TextsPastTheLimitStillDeleteAndNeverLoseTiles) {
  DataFolder data;
  const TileRecord page = makeNewTile("Remote", "CHROME", "Page", "http://p/", "img");
  // Past 65,535 bytes the text is cut for reading, the user's Games tiles
  // behind the cut. A rewrite reads the whole file: a delete works and keeps
  // every other tile; a save, which would stay past the limit, is refused.
  const std::string games = tile("Remote Media:", "Last", "http://l/") + tile("Browse:", "Keep", "http://k/");
  data.write(kUserTileFileName, kEmptyBlocks + "Section: Games\n" + games);
  // A comment line of 70,002 bytes, so the cut falls inside the vendor's text and the entire user
  // file lies behind it.
  const std::string longVendor = "#" + std::string(70000, 'x') + "\n";
  EXPECT_EQ(rewriteUserTiles(longVendor, "home", -1, 0, &page), TileEdit::TooLong);
  EXPECT_EQ(data.read(kUserTileFileName), kEmptyBlocks + "Section: Games\n" + games);
  // Allowed although the combined text stays past the limit, since a delete does not have to bring
  // it below.
  ASSERT_EQ(rewriteUserTiles(longVendor, "games", 0, -1, nullptr), TileEdit::Done);
  EXPECT_EQ(data.read(kUserTileFileName),
            std::string(kBackslashesKeptLine) + kEmptyBlocks + "Browse:\n\"Keep\"\n\"http://k/\"\n\"img\"\n\"alb\"\n\"t\"\n\n");
}

TEST(TileRewrite, SavesOverAVendorTileStopAtTheLimitAndDeletesMakeRoomAgain) {
  DataFolder data;
  // Each save at the vendor tile's index adds a tile to the user file. Once
  // the next one would pass 65,535 bytes it is refused; the catalogue never
  // gets cut, every save and delete elsewhere still works.
  const std::string vendor = tile("Browse:", "Vendor page", "http://v/");
  const TileRecord page = makeNewTile("Remote", "CHROME", std::string(60, 'n'), std::string(400, 'a'), "img");
  int saved = 0;
  TileEdit last = TileEdit::Done;
  // The assignment in the condition keeps the result that ended the loop, and saved counts
  // successful saves alone. One written tile takes 499 bytes, so roughly 130 fit; the bound of 400
  // ends the loop if no save is ever refused.
  for (; saved < 400 && (last = rewriteUserTiles(vendor, "home", -1, 0, &page)) == TileEdit::Done; ++saved) {
  }
  EXPECT_EQ(last, TileEdit::TooLong);
  EXPECT_GT(saved, 100);
  std::size_t fullLength = 0;
  combinedUiconfigText(vendor, &fullLength);
  EXPECT_LE(fullLength, kMaxUiconfigText);
  EXPECT_FALSE(loadCatalogue(vendor.data(), vendor.size()).cut);

  // The limit is on the whole text, so an empty section is refused as well. Deleting Home's index
  // 1, the first user tile behind the vendor's, frees exactly the bytes that the same page needs
  // in Movies.
  EXPECT_EQ(rewriteUserTiles(vendor, "movies", -1, 0, &page), TileEdit::TooLong);
  ASSERT_EQ(rewriteUserTiles(vendor, "home", 1, -1, nullptr), TileEdit::Done);
  EXPECT_EQ(rewriteUserTiles(vendor, "movies", -1, 0, &page), TileEdit::Done);
  const Catalogue catalogue = loadCatalogue(vendor.data(), vendor.size());
  EXPECT_EQ(catalogue.sections[0].size(), static_cast<std::size_t>(saved));  // the vendor's + saved - 1
  EXPECT_EQ(catalogue.sections[1].size(), 1u);
}

// Makes the write itself fail by lowering the process's file size limit. Index 0 in the empty
// Movies section is a valid place to append, so the refusal can't come from the index.
TEST(TileRewrite, FailedWriteKeepsTheOldFile) {
  DataFolder data;
  const std::string old = kEmptyBlocks + tile("Browse:", "Keep me", "http://k/");
  data.write(kUserTileFileName, old);

  // Even root cannot write past the file size limit.
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  // Writing past the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets the
  // write return an error that saveTile can report.
  const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // Lowers the soft limit alone; the hard limit stays, so the process may raise it again
  // afterwards. 64 bytes is less than the six empty blocks need.
  small.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const TileEdit result = saveTile(0, "movies", "Remote", "VLC", "New", "http://n/", "i");
  // Restored before the checks, so reading back and reporting run under the normal limit, and
  // before the signal handler, so no write meets the small limit with the default action in place.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previousHandler);

  EXPECT_EQ(result, TileEdit::NotWritten);
  EXPECT_EQ(data.read(kUserTileFileName), old);
}

}  // namespace
