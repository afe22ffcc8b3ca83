/*
 * Reads the line-based tile text into one tile list per section, and writes the user's part of it
 * back after an edit. The vendor's text comes first and the user's file follows; where a tile's
 * last line lies against the vendor length decides whose tile it is. Reading works on a text cut
 * to kMaxUiconfigText, while an edit parses the whole. saveTile and deleteTile both go through
 * rewriteUserTiles, which reads, changes and replaces the file under catalogueLock() and then
 * makes the section documents stale.
 */
#include "content/tile_catalogue.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "content/section_documents.h"
#include "content/vendor_sync.h"
#include "core/log.h"
#include "core/utf8_text.h"
#include "platform/paths.h"

// The position here is the section number used throughout SectionTiles; the last field is the
// number of its document. Reordering the entries also changes the order in which userTileFileText
// writes the sections.
const std::array<SectionInfo, kSectionCount> kSections = {{
    {"Home", "home", 0},
    {"Movies", "movies", 1},
    {"Music", "music", 2},
    {"TV", "tv", 5},
    {"Apps", "apps", 4},
    {"Games", "games", 3},
}};

// Recursive because holders call functions that lock again: rewriteUserTiles calls
// invalidateSectionDocuments, and sectionDocument reaches loadCatalogue. As a function-local
// static it is built on first use, whatever the order of static initialisation.
std::recursive_mutex& catalogueLock() {
  static std::recursive_mutex lock;
  return lock;
}

namespace {

constexpr std::size_t kMaxWrittenValue = 511;
constexpr std::size_t kMaxTitleCharacters = 64;

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The user tile file's text; a missing file is empty. PROBLEM gets why a
// file that is there cannot be read (then the text is empty too).
std::string readUserTileFile(std::string* problem) {
  const std::string path = dataFolderPath() + kUserTileFileName;
  std::string raw;
  std::FILE* file = std::fopen(path.c_str(), "rbe");
  // Kept at once, before a later call can overwrite errno.
  int error = file ? 0 : errno;
  struct stat status {};
  // On Linux fopen can open a directory for reading, so the check is made here and reported as
  // EISDIR.
  if (file && (::fstat(::fileno(file), &status) != 0 || S_ISDIR(status.st_mode))) error = EISDIR;
  if (file && error == 0) {
    char block[65536];
    std::size_t got = 0;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0) raw.append(block, got);
    // fread returns 0 both at the end of the file and on failure; ferror tells them apart, so a
    // half-read file is not taken for a whole one.
    if (std::ferror(file)) error = errno ? errno : EIO;
  }
  if (file) std::fclose(file);
  // ENOENT passes as an empty file: a user without tiles of their own is a normal case.
  if (error != 0 && error != ENOENT) {
    if (problem) *problem = std::string("The tile file ") + kUserTileFileName +
                            " cannot be read: " + std::strerror(error);
    return {};
  }
  std::string text;
  text.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    // Drops the CR of each CRLF pair; a lone CR stays. valueOf removes the last character of a
    // line, so a CR left there would be removed in place of the closing quote.
    if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
    text += raw[i];
  }
  return text;
}

// The value between the writer's double quotes: the line without its first
// and last character, whatever they are.
std::string_view valueOf(std::string_view line) {
  // A six-character line "News" with its quotes gives substr(1, 4), the bare word. The size check
  // keeps size() - 2 from wrapping below zero.
  return line.size() < 2 ? std::string_view() : line.substr(1, line.size() - 2);
}

// Browse needs the exact line, while the other kinds match by prefix. -1 means the line is no tile
// header.
int tileKindOfHeader(std::string_view line) {
  if (startsWith(line, "Local Media")) return LocalMedia;
  if (startsWith(line, "Remote Media")) return RemoteMedia;
  if (line == "Browse:") return Browse;
  if (startsWith(line, "ExtBrows")) return ExtBrowse;
  return -1;
}

// Returns the position in kSections, not the document number: "Section: TV" gives 3. No display
// name begins with another, so the first match is the only one.
int sectionOfHeader(std::string_view line) {
  for (int i = 0; i < kSectionCount; ++i) {
    if (startsWith(line, std::string("Section: ") + kSections[static_cast<std::size_t>(i)].displayName))
      return i;
  }
  return -1;
}

// Each header returned here must be recognised by tileKindOfHeader, or a written tile would be
// lost at the next reading. Null marks a kind that is not written to the file.
const char* headerOfKind(int kind) {
  switch (kind) {
    case LocalMedia: return "Local Media:";
    case RemoteMedia: return "Remote Media:";
    case Browse: return "Browse:";
    case ExtBrowse: return "ExtBrowse:";
    default: return nullptr;
  }
}

// Cut at the first control byte and at the first byte that does not begin a
// UTF-8 character, and to 511 bytes without splitting a character.
std::string writtenValue(const char* value) {
  const std::string_view text(value);
  std::size_t end = 0;
  while (end < text.size()) {
    // Length 0 marks a byte that begins no character. Control bytes end the value because a line
    // break inside it would shift the five value lines of the tile.
    const std::size_t length = utf8CharacterLength(text, end);
    if (length == 0 || static_cast<unsigned char>(text[end]) < 0x20) break;
    // With 510 bytes taken, a two-byte character would make 512, so the value ends at 510.
    if (end + length > kMaxWrittenValue) break;
    end += length;
  }
  return std::string(text.substr(0, end));
}

// Parsed tiles already have their kind; a NewTile gets it from its cmd, and from its location when
// the cmd is neither browser command. "VLC" with "Local" gives LocalMedia.
int classifiedKind(const TileRecord& tile) {
  if (tile.kind != NewTile) return tile.kind;
  if (std::strcmp(tile.cmd, "CHROME") == 0) return Browse;
  if (std::strcmp(tile.cmd, "EXTCHROME") == 0) return ExtBrowse;
  return std::strcmp(tile.location, "Local") == 0 ? LocalMedia : RemoteMedia;
}

void appendTile(std::string& text, const TileRecord& tile) {
  const char* header = headerOfKind(classifiedKind(tile));
  if (!header) return;
  text += header;
  text += '\n';
  // The order must match the lines parseUiconfigText reads after a header. The quotes matter for
  // empty values too: they make the line non-empty, and the parser drops empty lines.
  for (const char* value : {tile.title, tile.params, tile.image, tile.album, tile.type}) {
    text += '"';
    text += writtenValue(value);
    text += "\"\n";
  }
  text += '\n';
}

// Lines beginning with '#' are skipped on reading; the "Section: " line alone moves the parser to
// another section.
void appendSectionBlock(std::string& text, const SectionInfo& section) {
  text += "#-----------------\nSection: ";
  text += section.displayName;
  text += "\n#---------------- - \n\n";
}

}  // namespace

// The vendor tile text and the whole user tile file, however long.
std::string wholeUiconfigText(std::string_view vendorText, std::string* problem) {
  std::string combined(vendorText);
  combined += readUserTileFile(problem);
  return combined;
}

std::string combinedUiconfigText(std::string_view vendorText, std::size_t* fullLength,
                                 std::string* problem) {
  std::string combined = wholeUiconfigText(vendorText, problem);
  // Taken before the cut, so the caller can tell that text was lost.
  if (fullLength) *fullLength = combined.size();
  if (combined.size() > kMaxUiconfigText) combined.resize(kMaxUiconfigText);
  return combined;
}

SectionTiles parseUiconfigText(std::string_view combined, std::size_t vendorLength) {
  std::string text(combined);
  // The cut can leave the text shorter than the vendor part; without this clamp the substr below
  // could throw.
  vendorLength = std::min(vendorLength, text.size());
  const bool userBackslashesKept =
      std::string_view(text).substr(vendorLength).starts_with(kBackslashesKeptLine);
  // The vendor part is always converted. The user part keeps its backslashes only when it begins
  // with the marker line; otherwise "media\a.mp4" is read as "media/a.mp4". Replacing one byte by
  // one byte leaves the offsets valid.
  const std::size_t convertedEnd = userBackslashesKept ? vendorLength : text.size();
  for (std::size_t i = 0; i < convertedEnd; ++i) {
    if (text[i] == '\\') text[i] = '/';
  }

  // Non-empty lines with the offset each begins at.
  struct Line {
    // A view into the local text, which must not change while the lines are in use.
    std::string_view text;
    std::size_t offset;
  };
  std::vector<Line> lines;
  const std::string_view all(text);
  for (std::size_t start = 0; start < all.size();) {
    std::size_t end = all.find('\n', start);
    if (end == std::string_view::npos) end = all.size();
    if (end > start) lines.push_back({all.substr(start, end - start), start});
    start = end + 1;
  }

  SectionTiles sections;
  // Tiles ahead of the first section line go to Home.
  int current = 0;
  auto append = [&](const TileRecord& tile) {
    auto& list = sections[static_cast<std::size_t>(current)];
    if (list.size() < kMaxTilesPerSection) list.push_back(tile);
  };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i].text;
    if (line.front() == '#') continue;
    if (const int section = sectionOfHeader(line); section >= 0) {
      current = section;
      continue;
    }
    if (line == "Recording List Tile") {
      // This tile has no value lines, so a default record stands for it.
      append(TileRecord{});
      continue;
    }
    const int kind = tileKindOfHeader(line);
    // Unknown lines are passed over one at a time, so reading picks up again at the next header.
    if (kind < 0) continue;
    // A tile cut off by the end of the text is dropped.
    if (i + 5 >= lines.size()) break;
    TileRecord tile;
    tile.kind = kind;
    copyIntoField(tile.title, valueOf(lines[i + 1].text));
    copyIntoField(tile.params, valueOf(lines[i + 2].text));
    copyIntoField(tile.image, valueOf(lines[i + 3].text));
    copyIntoField(tile.album, valueOf(lines[i + 4].text));
    copyIntoField(tile.type, valueOf(lines[i + 5].text));
    // Judged by where the tile's last line begins. With a vendor length of 200, offset 180 gives
    // "false" and offset 200 gives "true".
    copyIntoField(tile.editable, lines[i + 5].offset < vendorLength ? "false" : "true");
    append(tile);
    // Passes over the value lines, so a value that looks like a header is not taken for one; the
    // loop's own step then moves to the next line.
    i += 5;
  }
  return sections;
}

Catalogue loadCatalogue(const char* vendorText, std::size_t vendorLength) {
  std::lock_guard guard(catalogueLock());
  // A null vendor text counts as empty whatever length comes with it.
  const std::string_view vendor(vendorText ? vendorText : "", vendorText ? vendorLength : 0);
  Catalogue catalogue;
  std::size_t fullLength = 0;
  const std::string combined =
      combinedUiconfigText(vendor, &fullLength, &catalogue.userFileProblem);
  // The problem is logged and kept in the catalogue, and loading goes on with the vendor's tiles.
  if (!catalogue.userFileProblem.empty()) writeLogOncePer("tile-file", catalogue.userFileProblem);
  if (fullLength > combined.size()) {
    writeLogNumber("uiconfig text too long, cut to 65535 bytes from ",
                   static_cast<long long>(fullLength));
  }
  catalogue.combinedLength = combined.size();
  catalogue.cut = fullLength > combined.size();
  catalogue.sections = parseUiconfigText(combined, vendor.size());
  return catalogue;
}

std::string userTileFileText(const SectionTiles& sections) {
  // Must come first: the parser looks for this line only at the very start of the user part.
  std::string text(kBackslashesKeptLine);
  for (std::size_t s = 0; s < kSections.size(); ++s) {
    appendSectionBlock(text, kSections[s]);
    for (const TileRecord& tile : sections[s]) appendTile(text, tile);
  }
  return text;
}

// A tile with the same target and the preferred title wins at once; otherwise the first tile with
// that target is returned, or null. The pointer leads into the given sections and is valid only as
// long as they are. *section is left alone when nothing is found.
const TileRecord* findTileOfTarget(const SectionTiles& sections, std::string_view cmd,
                                   std::string_view location, std::string_view params,
                                   std::string_view preferredTitle, std::size_t* section) {
  // An unknown cmd gives -1, which none of the parser's tile kinds equals.
  const int wanted = cmd == "CHROME"      ? Browse
                     : cmd == "EXTCHROME" ? ExtBrowse
                     : cmd != "VLC"       ? -1
                     : location == "Local" ? LocalMedia
                                           : RemoteMedia;
  const TileRecord* first = nullptr;
  std::size_t firstSection = 0;
  for (std::size_t s = 0; s < sections.size(); ++s) {
    for (const TileRecord& tile : sections[s]) {
      if (classifiedKind(tile) != wanted || params != tile.params) continue;
      if (preferredTitle == tile.title) {
        if (section) *section = s;
        return &tile;
      }
      if (!first) {
        first = &tile;
        firstSection = s;
      }
    }
  }
  if (first && section) *section = firstSection;
  return first;
}

TileRecord makeNewTile(std::string_view location, std::string_view cmd, std::string_view title,
                       std::string_view params, std::string_view image) {
  TileRecord tile;
  // The kind stays NewTile until classifiedKind settles it from cmd and location.
  tile.kind = NewTile;
  copyIntoField(tile.title, utf8Prefix(title, sizeof tile.title - 1, kMaxTitleCharacters));
  copyIntoField(tile.location, location);
  copyIntoField(tile.cmd, cmd);
  copyIntoField(tile.params, params);
  copyIntoField(tile.image, image);
  copyIntoField(tile.album, " ");
  copyIntoField(tile.type, "userContent");
  return tile;
}

// Returns an empty string for an acceptable value, else a sentence for the user. Refusing here
// keeps writtenValue from silently shortening what was typed. A maxCharacters of 0 means that only
// the byte limit applies.
std::string savedValueProblem(std::string_view what, std::string_view value,
                              std::size_t maxCharacters) {
  std::size_t characters = 0;
  // Counts characters while stepping by bytes: three two-byte letters count as 3 characters but 6
  // bytes.
  for (std::size_t at = 0; at < value.size(); ++characters) {
    const std::size_t length = utf8CharacterLength(value, at);
    if (length == 0) return std::string(what) + " is not valid UTF-8 text.";
    const auto byte = static_cast<unsigned char>(value[at]);
    if (length == 1 && (byte < 0x20 || byte == 0x7f))
      return std::string(what) + " holds a control character (a line break or a tab, say).";
    at += length;
  }
  if (maxCharacters > 0 && characters > maxCharacters)
    return std::string(what) + " is too long: at most " + std::to_string(maxCharacters) +
           " characters.";
  if (value.size() > kMaxSavedValueBytes)
    return std::string(what) + " is too long: at most " + std::to_string(kMaxSavedValueBytes) +
           " bytes.";
  return {};
}

namespace {

void setReason(TileEditReport* report, std::string reason) {
  // Logged before the move below empties the string, and also when the caller wants no report.
  writeLogOncePer("tile-edit", reason);
  if (report) report->reason = std::move(reason);
}

}  // namespace

// Parses the current tiles, builds new lists with one position changed and replaces the whole user
// file. A save passes newTile and replaceIndex with deleteIndex -1; a delete passes a null newTile
// and replaceIndex -1. Positions count the vendor's tiles too.
TileEdit rewriteUserTiles(std::string_view vendorText, std::string_view sectionKey,
                          int deleteIndex, int replaceIndex, const TileRecord* newTile,
                          TileEditReport* report) {
  // Held from reading to writing, so two edits cannot both start from the same old file and lose
  // one of the changes.
  std::lock_guard guard(catalogueLock());
  // Parsed from the whole texts, not from the reading buffer's cut: a
  // rewrite keeps every tile of the user's file, so a delete always works
  // however long the texts have grown.
  std::string problem;
  const std::string whole = wholeUiconfigText(vendorText, &problem);
  if (!problem.empty()) {
    // Writing now would lose whatever the file holds.
    setReason(report, problem);
    return TileEdit::Unreadable;
  }
  const SectionTiles fresh = parseUiconfigText(whole, vendorText.size());

  int edited = -1;
  for (std::size_t s = 0; s < kSections.size(); ++s)
    if (sectionKey == kSections[s].key) edited = static_cast<int>(s);
  if (edited < 0) {
    setReason(report, "There is no section \"" + std::string(sectionKey) + "\".");
    return TileEdit::NoSuchPlace;
  }
  const SectionInfo& section = kSections[static_cast<std::size_t>(edited)];
  const auto& editedList = fresh[static_cast<std::size_t>(edited)];
  const int editedCount = static_cast<int>(editedList.size());
  // A new tile must land somewhere and a delete must name a tile: a
  // position past the end or a full section would otherwise be answered as
  // success with nothing done.
  if (newTile && replaceIndex == editedCount &&
      editedCount >= static_cast<int>(kMaxTilesPerSection)) {
    setReason(report, std::string("No room for another tile in ") + section.displayName +
                          ": a section holds at most " + std::to_string(kMaxTilesPerSection) +
                          " tiles. Delete a tile first.");
    return TileEdit::NoSuchPlace;
  }
  // A section of 3 tiles takes a save at 0 to 3, where 3 appends, but a delete only at 0 to 2.
  const int lastPlace = newTile ? editedCount : editedCount - 1;
  const int place = newTile ? replaceIndex : deleteIndex;
  if (place < 0 || place > lastPlace) {
    setReason(report, std::string(newTile ? "There is no place " : "There is no tile ") +
                          std::to_string(place) + " in " + section.displayName + " (it has " +
                          std::to_string(editedCount) + " tiles); the tiles may have changed " +
                          "meanwhile. Look again and try once more.");
    return TileEdit::NoSuchPlace;
  }
  if (newTile && report && replaceIndex < editedCount)
    report->replacedTitle = editedList[static_cast<std::size_t>(replaceIndex)].title;

  SectionTiles written;
  for (std::size_t s = 0; s < kSections.size(); ++s) {
    const auto& list = fresh[s];
    const bool editing = static_cast<int>(s) == edited;
    const int count = static_cast<int>(list.size());
    // An append runs the loop one place past the list: with 3 tiles and replaceIndex 3, position 3
    // takes the new tile and continues before list[3] would be read. An empty section without an
    // append gives -1 and no pass.
    const int last = editing && replaceIndex == count ? count : count - 1;
    for (int position = 0; position <= last; ++position) {
      if (editing && position == deleteIndex) continue;
      if (editing && position == replaceIndex) {
        if (newTile) written[s].push_back(*newTile);
        continue;
      }
      const TileRecord& tile = list[static_cast<std::size_t>(position)];
      // Vendor tiles come from the vendor text at each reading; written here as well they would
      // show twice.
      if (std::strcmp(tile.editable, "false") == 0) continue;
      written[s].push_back(tile);
    }
  }

  const std::string text = userTileFileText(written);
  // Past the limit the tiles would be cut for reading; a save may not take
  // them there (a delete only ever shortens them).
  if (newTile && vendorText.size() + text.size() > kMaxUiconfigText) {
    setReason(report, "No room for another tile: the tiles would pass 65535 bytes. "
                      "Delete a tile first.");
    return TileEdit::TooLong;
  }
  if (!platform::replaceFileAtomically(dataFolderPath() + kUserTileFileName, text)) {
    setReason(report, std::string("The tile file ") + kUserTileFileName +
                          " could not be written; it stays as it was.");
    return TileEdit::NotWritten;
  }
  // Done only after the file was replaced, so that the next request builds from the new text.
  invalidateSectionDocuments();
  return TileEdit::Done;
}

TileEdit saveTile(int index, const std::string& sectionKey, const std::string& location,
                  const std::string& cmd, const std::string& title, const std::string& params,
                  const std::string& image, TileEditReport* report) {
  // The values are references to the arguments, so nothing is copied. The limits for location and
  // cmd leave one byte of the field for the closing zero.
  const struct {
    const char* what;
    const std::string& value;
    std::size_t maxCharacters;
  } values[] = {
      {"The title", title, kMaxSavedTitleCharacters},
      {"The address or path", params, 0},
      {"The picture address", image, 0},
      {"The location", location, sizeof(TileRecord::location) - 1},
      {"The kind", cmd, sizeof(TileRecord::cmd) - 1},
  };
  for (const auto& value : values) {
    std::string problem = savedValueProblem(value.what, value.value, value.maxCharacters);
    if (!problem.empty()) {
      setReason(report, std::move(problem));
      return TileEdit::BadValue;
    }
  }
  const TileRecord tile = makeNewTile(location, cmd, title, params, image);
  // The -1 matches no position, so nothing is deleted; an index equal to the tile count appends.
  return rewriteUserTiles(heldVendorTileText(), sectionKey, -1, index, &tile, report);
}

TileEdit deleteTile(int index, const std::string& sectionKey, TileEditReport* report) {
  return rewriteUserTiles(heldVendorTileText(), sectionKey, index, -1, nullptr, report);
}
