#pragma once
#include <array>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/fixed_text.h"

// The tiles of the six interface sections, read from the vendor tile text
// and the user tile file "uiconfig_defaultuser.txt" of the data folder, both
// in the line-based uiconfig format.

enum TileKind : int {
  RecordingList = 0,
  LocalMedia = 1,
  RemoteMedia = 2,
  Browse = 3,
  ExtBrowse = 4,
  NewTile = 5,
};

struct TileRecord {
  int kind = RecordingList;
  char type[512] = {};
  char title[512] = {};
  char params[1024] = {};
  char image[1024] = {};
  char album[512] = {};
  char editable[64] = {};
  char location[64] = {};  // NewTile only: "Local" or "Remote"
  char cmd[64] = {};       // NewTile only: "VLC", "CHROME" or "EXTCHROME"
};

inline constexpr int kSectionCount = 6;
inline constexpr std::size_t kMaxTilesPerSection = 256;
inline constexpr std::size_t kMaxUiconfigText = 65535;
inline constexpr const char* kUserTileFileName = "uiconfig_defaultuser.txt";

// In the order the user tile file is written: Home, Movies, Music, TV, Apps,
// Games.
struct SectionInfo {
  const char* displayName;
  const char* key;  // `cat` in commands
  int documentIndex;
};
extern const std::array<SectionInfo, kSectionCount> kSections;

using SectionTiles = std::array<std::vector<TileRecord>, kSectionCount>;

struct Catalogue {
  SectionTiles sections;
  std::size_t combinedLength = 0;
  bool cut = false;  // the combined text was longer than the parser takes
  // Why the user tile file could not be read (a folder in its place, say);
  // empty when it was read or is missing. Its tiles are then not in SECTIONS.
  std::string userFileProblem;
};

// The first line of every user tile file this program writes: a comment to
// older readers, and the sign that its backslashes stand for themselves. In
// a file without it (older files, and every vendor text) a backslash is
// read as "/", as Windows paths were.
inline constexpr std::string_view kBackslashesKeptLine = "# Morvext tiles: backslashes are kept\n";

// The vendor tile text followed by the user tile file (CR before LF dropped),
// cut to 65,535 bytes. FULLLENGTH, when given, gets the length before the cut;
// PROBLEM, when given, why the user tile file could not be read (it then
// counts as empty).
std::string combinedUiconfigText(std::string_view vendorText, std::size_t* fullLength = nullptr,
                                 std::string* problem = nullptr);

// Parses a combined text whose first VENDORLENGTH bytes are the vendor's.
SectionTiles parseUiconfigText(std::string_view combined, std::size_t vendorLength);

// Reads the user tile file afresh and parses it after the vendor tile text.
Catalogue loadCatalogue(const char* vendorText, std::size_t vendorLength);

// The tile of SECTIONS that plays PARAMS with CMD ("VLC", "CHROME",
// "EXTCHROME") from LOCATION ("Local" or "Remote"; a file on the PC by its
// path): of several, the first titled PREFERREDTITLE, else the first. Null
// when no tile plays it; SECTION, when given, gets the index into SECTIONS.
const TileRecord* findTileOfTarget(const SectionTiles& sections, std::string_view cmd,
                                   std::string_view location, std::string_view params,
                                   std::string_view preferredTitle,
                                   std::size_t* section = nullptr);

// The whole user tile file for SECTIONS as the writer leaves it; only tiles
// the writer keeps are in SECTIONS (see rewriteUserTiles). Each value ends
// before its first control byte or byte that is not UTF-8, and keeps at most
// 511 bytes of whole characters.
std::string userTileFileText(const SectionTiles& sections);

// A tile as saveTile builds it, before it is classified: the title keeps at
// most 64 characters (UTF-8), never part of one.
TileRecord makeNewTile(std::string_view location, std::string_view cmd, std::string_view title,
                       std::string_view params, std::string_view image);

// What a save or a delete of a user tile came to.
enum class TileEdit {
  Done,
  NoSuchPlace,  // no tile at that index of that section, or no room for the new one there
  TooLong,      // the tile texts would pass 65,535 bytes
  NotWritten,   // the user tile file could not be replaced; it stays as it was
  BadValue,     // a value that the file cannot keep as it is (too long, control or non-UTF-8 bytes)
  Unreadable,   // the user tile file cannot be read; it is left alone
};

// What an edit did, in words the interface shows: REASON for every result
// but Done; after a save, the title of the tile it took the place of, if any.
struct TileEditReport {
  std::string reason;
  std::string replacedTitle;
};

// Saved values: at most 64 characters of title, 511 bytes of the others,
// UTF-8 without control bytes. Empty when VALUE can be kept as it is;
// otherwise why not, naming it as WHAT ("The title").
inline constexpr std::size_t kMaxSavedTitleCharacters = 64;
inline constexpr std::size_t kMaxSavedValueBytes = 511;
std::string savedValueProblem(std::string_view what, std::string_view value,
                              std::size_t maxCharacters = 0);

// Rewrites the user tile file from the vendor tile text and the whole file
// itself: in the section SECTIONKEY the tile at DELETEINDEX is left out and
// the one at REPLACEINDEX (which may be the count, to append) becomes
// NEWTILE; vendor and recordings tiles are never written. A delete must
// name a tile of the section, a new tile a place in it; a save whose result
// would pass kMaxUiconfigText is refused, a delete never is. The file is
// replaced whole, so a failure leaves the old one. -1 stands for none.
// One edit at a time (the catalogue lock): parallel saves of one place are
// each a whole read, change and write, the later one over the earlier.
TileEdit rewriteUserTiles(std::string_view vendorText, std::string_view sectionKey,
                          int deleteIndex, int replaceIndex, const TileRecord* newTile,
                          TileEditReport* report = nullptr);

// Add or replace / remove one user tile. A save's values are checked first
// (savedValueProblem) and refused whole, never cut.
TileEdit saveTile(int index, const std::string& sectionKey, const std::string& location,
                  const std::string& cmd, const std::string& title, const std::string& params,
                  const std::string& image, TileEditReport* report = nullptr);
TileEdit deleteTile(int index, const std::string& sectionKey, TileEditReport* report = nullptr);

// Guards the catalogue, the section documents and the media id registry, so
// that one rewrite or rebuild runs at a time. Recursive: a rebuild loads the
// catalogue and registers paths while it holds the lock.
std::recursive_mutex& catalogueLock();
