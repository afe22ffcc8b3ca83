#include "content/tile_catalogue.h"

#include <cstring>
#include <fstream>
#include <iterator>

#include "content/section_documents.h"
#include "content/vendor_sync.h"
#include "core/log.h"
#include "platform/paths.h"

const std::array<SectionInfo, kSectionCount> kSections = {{
    {"Home", "home", 0},
    {"Movies", "movies", 1},
    {"Music", "music", 2},
    {"TV", "tv", 5},
    {"Apps", "apps", 4},
    {"Games", "games", 3},
}};

std::recursive_mutex& catalogueLock() {
  static std::recursive_mutex lock;
  return lock;
}

namespace {

constexpr std::size_t kMaxWrittenValue = 511;

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

std::string readUserTileFile() {
  std::ifstream file(dataFolderPath() + kUserTileFileName, std::ios::binary);
  std::string raw((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::string text;
  text.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
    text += raw[i];
  }
  return text;
}

// The value between the writer's double quotes: the line without its first
// and last character, whatever they are.
std::string_view valueOf(std::string_view line) {
  return line.size() < 2 ? std::string_view() : line.substr(1, line.size() - 2);
}

int tileKindOfHeader(std::string_view line) {
  if (startsWith(line, "Local Media")) return LocalMedia;
  if (startsWith(line, "Remote Media")) return RemoteMedia;
  if (line == "Browse:") return Browse;
  if (startsWith(line, "ExtBrows")) return ExtBrowse;
  return -1;
}

int sectionOfHeader(std::string_view line) {
  for (int i = 0; i < kSectionCount; ++i) {
    if (startsWith(line, std::string("Section: ") + kSections[static_cast<std::size_t>(i)].displayName))
      return i;
  }
  return -1;
}

const char* headerOfKind(int kind) {
  switch (kind) {
    case LocalMedia: return "Local Media:";
    case RemoteMedia: return "Remote Media:";
    case Browse: return "Browse:";
    case ExtBrowse: return "ExtBrowse:";
    default: return nullptr;
  }
}

// Cut at the first control byte or byte of 0x80 and above, and to 511.
std::string writtenValue(const char* value) {
  std::string out;
  for (const char* p = value; *p && out.size() < kMaxWrittenValue; ++p) {
    const auto byte = static_cast<unsigned char>(*p);
    if (byte < 0x20 || byte >= 0x80) break;
    out += *p;
  }
  return out;
}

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
  for (const char* value : {tile.title, tile.params, tile.image, tile.album, tile.type}) {
    text += '"';
    text += writtenValue(value);
    text += "\"\n";
  }
  text += '\n';
}

void appendSectionBlock(std::string& text, const SectionInfo& section) {
  text += "#-----------------\nSection: ";
  text += section.displayName;
  text += "\n#---------------- - \n\n";
}

}  // namespace

std::string combinedUiconfigText(std::string_view vendorText, std::size_t* fullLength) {
  std::string combined(vendorText);
  combined += readUserTileFile();
  if (fullLength) *fullLength = combined.size();
  if (combined.size() > kMaxUiconfigText) combined.resize(kMaxUiconfigText);
  return combined;
}

SectionTiles parseUiconfigText(std::string_view combined, std::size_t vendorLength) {
  std::string text(combined);
  for (char& c : text) {
    if (c == '\\') c = '/';
  }

  // Non-empty lines with the offset each begins at.
  struct Line {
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
      append(TileRecord{});
      continue;
    }
    const int kind = tileKindOfHeader(line);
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
    copyIntoField(tile.editable, lines[i + 5].offset < vendorLength ? "false" : "true");
    append(tile);
    i += 5;
  }
  return sections;
}

Catalogue loadCatalogue(const char* vendorText, std::size_t vendorLength) {
  std::lock_guard guard(catalogueLock());
  const std::string_view vendor(vendorText ? vendorText : "", vendorText ? vendorLength : 0);
  Catalogue catalogue;
  std::size_t fullLength = 0;
  const std::string combined = combinedUiconfigText(vendor, &fullLength);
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
  std::string text;
  for (std::size_t s = 0; s < kSections.size(); ++s) {
    appendSectionBlock(text, kSections[s]);
    for (const TileRecord& tile : sections[s]) appendTile(text, tile);
  }
  return text;
}

TileRecord makeNewTile(std::string_view location, std::string_view cmd, std::string_view title,
                       std::string_view params, std::string_view image) {
  TileRecord tile;
  tile.kind = NewTile;
  copyIntoField(tile.title, title.substr(0, 64));
  copyIntoField(tile.location, location);
  copyIntoField(tile.cmd, cmd);
  copyIntoField(tile.params, params);
  copyIntoField(tile.image, image);
  copyIntoField(tile.album, " ");
  copyIntoField(tile.type, "userContent");
  return tile;
}

bool rewriteUserTiles(std::string_view vendorText, std::string_view sectionKey, int deleteIndex,
                      int replaceIndex, const TileRecord* newTile) {
  std::lock_guard guard(catalogueLock());
  const Catalogue fresh = loadCatalogue(vendorText.data(), vendorText.size());

  // Rewriting from a cut text would drop every tile past the cut for good.
  if (fresh.cut) {
    writeLog("tiles not rewritten: the tile texts are longer than 65535 bytes");
    return false;
  }
  // A new tile must land somewhere: a section key that names no section, a
  // position past the end, or a full section would drop it while answering
  // success.
  if (newTile) {
    bool placed = false;
    for (std::size_t s = 0; s < kSections.size(); ++s) {
      const int count = static_cast<int>(fresh.sections[s].size());
      if (sectionKey == kSections[s].key)
        placed = replaceIndex >= 0 && replaceIndex <= count &&
                 !(replaceIndex == count && fresh.sections[s].size() >= kMaxTilesPerSection);
    }
    if (!placed) {
      writeLogText("tile not saved: no such position in section ", std::string(sectionKey));
      return false;
    }
  }

  SectionTiles written;
  for (std::size_t s = 0; s < kSections.size(); ++s) {
    const auto& list = fresh.sections[s];
    const bool edited = sectionKey == kSections[s].key;
    const int count = static_cast<int>(list.size());
    const int last = edited && replaceIndex == count ? count : count - 1;
    for (int position = 0; position <= last; ++position) {
      if (edited && position == deleteIndex) continue;
      if (edited && position == replaceIndex) {
        if (newTile) written[s].push_back(*newTile);
        continue;
      }
      const TileRecord& tile = list[static_cast<std::size_t>(position)];
      if (std::strcmp(tile.editable, "false") == 0) continue;
      written[s].push_back(tile);
    }
  }

  if (!platform::replaceFileAtomically(dataFolderPath() + kUserTileFileName,
                                       userTileFileText(written))) {
    writeLog("could not rewrite uiconfig_defaultuser.txt; the old file stays");
    return false;
  }
  invalidateSectionDocuments();
  return true;
}

bool saveTile(int index, const std::string& sectionKey, const std::string& location,
              const std::string& cmd, const std::string& title, const std::string& params,
              const std::string& image) {
  const TileRecord tile = makeNewTile(location, cmd, title, params, image);
  return rewriteUserTiles(heldVendorTileText(), sectionKey, -1, index, &tile);
}

bool deleteTile(int index, const std::string& sectionKey) {
  return rewriteUserTiles(heldVendorTileText(), sectionKey, index, -1, nullptr);
}
