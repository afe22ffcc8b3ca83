/*
 * Checks how tile text becomes the JSON document of a section, byte for byte. Fixture text is
 * parsed into tiles grouped by section, the tiles are written as objects in place of the
 * `**TILES**` marker of a template, and the result is compared with objects spelled out by hand.
 * Other cases cover escaping, the size limit, and documents built from files in a data folder.
 * Local media is the one kind that needs a way back: its document carries a number, which is
 * turned into the path again when the tile is picked.
 */
#include "content/section_documents.h"

#include <gtest/gtest.h>

#include <string>

#include "content/media_id_registry.h"
#include "data_folder.h"

namespace {

using content_test::DataFolder;

// Stands before each key and closing brace of a media object; the other tile kinds are written
// without it, so the exact bytes differ by kind.
const std::string T = "\t\t\t\t\t\t\t";

// A heading is followed by five quoted lines: title, address, picture, album and type. Only the
// outer quotes of a line delimit it, so the title here is Say "hi" with its inner quotes.
const std::string kFixtureVendor =
    "Browse:\n\"Say \"hi\"\"\n\"http://w/\"\n\"w.png\"\n\"Web\"\n\"web\"\n";
// With the vendor's tile these make five tiles in one section, at positions 0 to 4. The recordings
// tile is a bare line with no quoted values after it.
const std::string kFixtureUser =
    "Local Media:\n\"Film\"\n\"C:/a.mp4\"\n\"f.png\"\n\" \"\n\"userContent\"\n"
    "Recording List Tile\n"
    "Remote Media:\n\"Radio\"\n\"http://r/\"\n\"r.png\"\n\"Live\"\n\"music\"\n"
    "ExtBrowse:\n\"Chess\"\n\"https://c/\"\n\"c.png\"\n\"Play\"\n\"game\"\n";

const std::string kBrowseObject =
    "        {\"id\": \"0\",\"editable\": false,\"title\": \"Say \\\"hi\\\"\",\"info\":{\"artist\": "
    "\"Say \\\"hi\\\"\", \"album\": \"Web\" },\"image\": \"w.png\",\"shape\": \"rectangle\","
    "\"type\": \"web\",\"demoTarget\": {\"cmd\": \"CHROME\", \"exe\": \"Remote\", \"params\": "
    "\"http://w/\", \"windowTitle\":\" \", \"name\":\"Say \\\"hi\\\"\", \"audio\": \" \", "
    "\"video\": \" \"},\"locations\": {\"vlc\": \"vlc - wildlife\"}}";

// Values are pasted in unescaped, so callers must pass text that already is valid inside a JSON
// string. The title appears three times: as title, artist and name.
std::string mediaObject(const std::string& id, const std::string& title, const std::string& album,
                        const std::string& image, const std::string& type, const std::string& exe,
                        const std::string& params) {
  return "        {" + T + "\"id\": \"" + id + "\"," + T + "\"editable\": true," + T +
         "\"title\": \"" + title + "\"," + T + "\"info\":{\"artist\": \"" + title +
         "\", \"album\": \"" + album + "\" }," + T + "\"image\": \"" + image + "\"," + T +
         "\"shape\": \"rectangle\"," + T + "\"type\": \"" + type + "\"," + T +
         "\"demoTarget\": {\"cmd\": \"VLC\", \"exe\": \"" + exe + "\", \"params\": \"" + params +
         "\", \"windowTitle\":\" \", \"name\":\"" + title + "\", \"audio\": \" \", \"video\": \" \"}," +
         T + "\"locations\": {" + T + "\"vlc\": \"vlc - wildlife\"" + T + "}" + T + "}";
}

// The id is 0 wherever the tile stands, and the target has neither params nor windowTitle.
const std::string kRecordingsObject =
    "        {\"id\": \"0\",\"editable\": false,\"title\": \"Recordings\",\"info\":{\"artist\": "
    "\"You\", \"album\": \"Recordings\" },\"image\": \"./images/providers/recordings.png\","
    "\"shape\": \"rectangle\",\"type\": \"film\",\"demoTarget\": {\"cmd\": \" \", \"exe\": \" \", "
    "\"name\": \" \", \"audio\": \" \", \"video\": \" \"},\"locations\": {\"vlc\": \"vlc - "
    "wildlife\"}}";

const std::string kExtBrowseObject =
    "        {\"id\": \"4\",\"editable\": true,\"title\": \"Chess\",\"info\":{\"artist\": \"Chess\", "
    "\"album\": \"Play\" },\"image\": \"c.png\",\"shape\": \"rectangle\",\"type\": \"game\","
    "\"demoTarget\": {\"cmd\": \"EXTCHROME\", \"exe\": \"Remote\", \"params\": \"https://c/\", "
    "\"windowTitle\":\" \", \"name\":\"Chess\", \"audio\": \" \", \"video\": \" \"},"
    "\"locations\": {\"vlc\": \"vlc - wildlife\"}}";

TEST(SectionDocuments, ByteExactForEveryTileKind) {
  // The second argument is the length of the vendor's part. The web tile before that point comes
  // out as not editable, the film after it as editable.
  const SectionTiles sections =
      parseUiconfigText(kFixtureVendor + kFixtureUser, kFixtureVendor.size());
  const std::string document = buildSectionDocument("HEAD[**TILES**]TAIL\n", sections[0]);
  // Ids follow the position in the section. The recordings tile at position 2 shows 0 but still
  // takes its place, so the radio after it gets 3.
  const std::string expected =
      "HEAD[" + kBrowseObject + "," +
      mediaObject("1", "Film", " ", "f.png", "userContent", "Local", "-1830681512") + "," +
      kRecordingsObject + "," +
      mediaObject("3", "Radio", "Live", "r.png", "music", "Remote", "http://r/") + "," +
      kExtBrowseObject + "]TAIL\n";
  EXPECT_EQ(document, expected);

  // Picking the local tile sends its id back, which names the path again.
  std::string params = "-1830681512";
  // Works only after the steps above have made the path known under this number; the string is
  // replaced in place.
  EXPECT_TRUE(resolveMediaParams("VLC", params));
  EXPECT_EQ(params, "C:/a.mp4");

  // Without tiles the marker still goes; without a marker the template comes back unchanged and
  // the tiles are dropped.
  EXPECT_EQ(buildSectionDocument("HEAD**TILES**TAIL", {}), "HEADTAIL");
  EXPECT_EQ(buildSectionDocument("no marker here", sections[0]), "no marker here");
}

// A title ends at its first tab, unlike an album, where the next test expects the tab to be kept
// as an escape.
TEST(SectionDocuments, TitleEscaping) {
  const struct {
    const char* title;
    const char* escaped;
  } cases[] = {
      {"Say \"hi\" \"twice\"", "Say \\\"hi\\\" \\\"twice\\\""},
      {"Tab\there", "Tab"},
      {"Caf\xC3\xA9 noir", "Caf\xC3\xA9 noir"},  // UTF-8 stays whole
      // A vendor's 8-bit title: the byte that is not UTF-8 becomes U+FFFD,
      // so the document stays valid JSON.
      {"Caf\xE9", "Caf\xEF\xBF\xBD"},
      {"back\\slash", "back\\\\slash"},
  };
  for (const auto& c : cases) EXPECT_EQ(escapeTitle(c.title), c.escaped) << c.title;
}

TEST(SectionDocuments, EveryOutsideValueIsAJsonString) {
  // A crafted address that would close its string and add keys, a quote in
  // a picture's name, and a tab (the vendor's text keeps carriage returns
  // and tabs) in the other values.
  const std::string vendor =
      "Browse:\n\"Page\"\n\"http://u\", \"editable\": false, \"x\": \"\"\n\"a\"b.png\"\n"
      "\"al\tbum\"\n\"ty\rpe\"\n"
      "Remote Media:\n\"Radio\"\n\"http://r/?q=\"1\"\"\n\"r.png\"\n\" \"\n\"music\"\n";
  // The whole text counts as the vendor's here, hence the page that is not editable.
  const SectionTiles sections = parseUiconfigText(vendor, vendor.size());
  ASSERT_EQ(sections[0].size(), 2u);
  const std::string page = tileObjectText(sections[0][0], 0);
  EXPECT_EQ(page,
            "        {\"id\": \"0\",\"editable\": false,\"title\": \"Page\",\"info\":{\"artist\": "
            "\"Page\", \"album\": \"al\\tbum\" },\"image\": \"a\\\"b.png\",\"shape\": \"rectangle\","
            "\"type\": \"ty\\rpe\",\"demoTarget\": {\"cmd\": \"CHROME\", \"exe\": \"Remote\", \"params\": "
            "\"http://u\\\", \\\"editable\\\": false, \\\"x\\\": \\\"\", \"windowTitle\":\" \", "
            "\"name\":\"Page\", \"audio\": \" \", \"video\": \" \"},\"locations\": {\"vlc\": \"vlc - "
            "wildlife\"}}");
  // The address loses only its outer quotes, so the pair around the 1 stays and has to be escaped.
  EXPECT_NE(tileObjectText(sections[0][1], 1).find("\"params\": \"http://r/?q=\\\"1\\\"\""),
            std::string::npos);
}

// Tiles of 2,469 bytes each (2,470 from id 10 on): 53 whole ones and their
// separators fill 130,953 bytes, and a 54th would pass 131,071.
TEST(SectionDocuments, DocumentOverTheLimitEndsAfterTheLastWholeObject) {
  // The title counts three times, so the values take 900 + 600 + 600 = 2,100 bytes of each object
  // and the fixed text with a one-digit id the other 369.
  const std::string title(300, 't'), params(600, 'p'), image(600, 'i');
  // At more than 632,000 bytes in all, the tiles cannot fit. Album and type are left unset and
  // come out as empty strings.
  std::vector<TileRecord> tiles(256);
  for (TileRecord& tile : tiles) {
    tile.kind = RemoteMedia;
    copyIntoField(tile.title, title);
    copyIntoField(tile.params, params);
    copyIntoField(tile.image, image);
    copyIntoField(tile.editable, "true");
  }
  const std::string document = buildSectionDocument("[**TILES**]", tiles);
  const std::string last = mediaObject("52", title, "", image, "", "Remote", params);
  ASSERT_EQ(last.size(), 2470u);
  // Ids 0 to 9 give 24,690 bytes, ids 10 to 52 give 106,210, and 52 commas and the two brackets
  // bring it to 130,954. The template's tail is thus still added after the cut.
  EXPECT_EQ(document.size(), 130954u);
  // The 2 covers the comma before the last object and the closing bracket, so no comma is left
  // dangling where the tiles stop.
  EXPECT_EQ(document.substr(document.size() - last.size() - 2), "," + last + "]");
  EXPECT_EQ(document.substr(0, 1 + 2469 + 1),
            "[" + mediaObject("0", title, "", image, "", "Remote", params) + ",");
}

// The order of steps matters: the first call finds no files, and the later ones must not hold on
// to that empty answer once the files exist.
TEST(SectionDocuments, BuiltFromTheDataFolderAndRebuiltAfterASave) {
  DataFolder data;
  // Nothing to build from: every document stays empty.
  EXPECT_EQ(sectionDocument(0), "");

  std::filesystem::create_directories(data.path() + "UI");
  data.write("UI/games.json", "{\"tiles\": [**TILES**]}");
  data.write("UI/home.json", "home [**TILES**]");
  data.write(kUserTileFileName, "Section: Games\nRecording List Tile\n");
  // The section line in the tile file sends the recordings tile to games, section 3, which leaves
  // home, section 0, with a template but no tiles.
  EXPECT_EQ(sectionDocument(3), "{\"tiles\": [" + kRecordingsObject + "]}");
  EXPECT_EQ(sectionDocument(0), "home []");
  EXPECT_EQ(sectionDocument(1), "");  // no template
  EXPECT_EQ(sectionDocument(6), "");

  ASSERT_EQ(saveTile(1, "games", "Remote", "EXTCHROME", "Chess", "https://c/", "c.png"), TileEdit::Done);
  // The same section was already built above with the recordings tile alone, so a document kept
  // from then would lack Chess. Its id of 0 shows that the saved tile comes first.
  const std::string games = sectionDocument(3);
  EXPECT_NE(games.find("\"id\": \"0\",\"editable\": true,\"title\": \"Chess\""), std::string::npos)
      << games;
}

}  // namespace
