/*
 * Builds the section documents as JSON text and keeps them in memory between requests.
 * sectionDocument compares the length of the combined tile text with the length at the last build;
 * a difference makes rebuildDocuments load the catalogue, read the templates and put each
 * section's tiles at the marker. The stored documents and that length are shared state, touched
 * under catalogueLock(). While the user tile file cannot be read, callers get an error document
 * instead.
 */
#include "content/section_documents.h"

#include <array>
#include <fstream>
#include <optional>

#include "content/media_id_registry.h"
#include "content/vendor_sync.h"
#include "core/json_text.h"
#include "core/log.h"
#include "platform/paths.h"

const char* const kSectionTemplateNames[kSectionCount] = {
    "UI/home.json", "UI/movies.json", "UI/music.json",
    "UI/games.json", "UI/apps.json", "UI/tv.json",
};

namespace {

constexpr std::string_view kTilesMarker = "**TILES**";
constexpr std::size_t kMaxEscapedTitleSource = 1023;

constexpr std::string_view kRecordingsTile =
    "        {\"id\": \"0\",\"editable\": false,\"title\": \"Recordings\",\"info\":{\"artist\": "
    "\"You\", \"album\": \"Recordings\" },\"image\": \"./images/providers/recordings.png\","
    "\"shape\": \"rectangle\",\"type\": \"film\",\"demoTarget\": {\"cmd\": \" \", \"exe\": \" \", "
    "\"name\": \" \", \"audio\": \" \", \"video\": \" \"},\"locations\": {\"vlc\": \"vlc - "
    "wildlife\"}}";

std::array<std::string, kSectionCount> documents;
// Length of the combined tile text at the last build. -1 equals no real length, so setting it
// forces a rebuild.
long long buildLength = 0;

std::string mediaObject(const TileRecord& tile, int index) {
  const std::string title = escapeTitle(tile.title);
  const bool local = tile.kind == LocalMedia;
  std::string text;
  text += "        {\t\t\t\t\t\t\t\"id\": \"";
  text += std::to_string(index);
  text += "\",\t\t\t\t\t\t\t\"editable\": ";
  // Goes in without quotes, so the field must hold a JSON literal; parseUiconfigText fills it with
  // "true" or "false".
  text += tile.editable;
  text += ",\t\t\t\t\t\t\t\"title\": \"";
  text += title;
  text += "\",\t\t\t\t\t\t\t\"info\":{\"artist\": \"";
  text += title;
  text += "\", \"album\": \"";
  text += jsonEscaped(tile.album);
  text += "\" },\t\t\t\t\t\t\t\"image\": \"";
  text += jsonEscaped(tile.image);
  text += "\",\t\t\t\t\t\t\t\"shape\": \"rectangle\",\t\t\t\t\t\t\t\"type\": \"";
  text += jsonEscaped(tile.type);
  text += "\",\t\t\t\t\t\t\t\"demoTarget\": {\"cmd\": \"VLC\", \"exe\": \"";
  text += local ? "Local" : "Remote";
  text += "\", \"params\": \"";
  // Registering is a side effect of building the text: without it the id would have no path behind
  // it when the interface sends it back.
  text += local ? mediaIdText(registerMediaPath(tile.params)) : jsonEscaped(tile.params);
  text += "\", \"windowTitle\":\" \", \"name\":\"";
  text += title;
  text +=
      "\", \"audio\": \" \", \"video\": \" \"},\t\t\t\t\t\t\t\"locations\": "
      "{\t\t\t\t\t\t\t\"vlc\": \"vlc - wildlife\"\t\t\t\t\t\t\t}\t\t\t\t\t\t\t}";
  return text;
}

std::string browseObject(const TileRecord& tile, int index) {
  const std::string title = escapeTitle(tile.title);
  std::string text;
  text += "        {\"id\": \"";
  text += std::to_string(index);
  text += "\",\"editable\": ";
  text += tile.editable;
  text += ",\"title\": \"";
  text += title;
  text += "\",\"info\":{\"artist\": \"";
  text += title;
  text += "\", \"album\": \"";
  text += jsonEscaped(tile.album);
  text += "\" },\"image\": \"";
  text += jsonEscaped(tile.image);
  text += "\",\"shape\": \"rectangle\",\"type\": \"";
  text += jsonEscaped(tile.type);
  text += tile.kind == Browse ? "\",\"demoTarget\": {\"cmd\": \"CHROME\", \"exe\": \""
                              : "\",\"demoTarget\": {\"cmd\": \"EXTCHROME\", \"exe\": \"";
  text += "Remote";
  text += "\", \"params\": \"";
  text += jsonEscaped(tile.params);
  text += "\", \"windowTitle\":\" \", \"name\":\"";
  text += title;
  text += "\", \"audio\": \" \", \"video\": \" \"},\"locations\": {\"vlc\": \"vlc - wildlife\"}}";
  return text;
}

std::optional<std::string> readTemplate(const char* name) {
  std::ifstream file(dataFolderPath() + name, std::ios::binary);
  if (!file) return std::nullopt;
  // The buffer takes at most kMaxSectionTemplate bytes and is then shrunk to the count read, so a
  // longer template is cut there.
  std::string text(kMaxSectionTemplate, '\0');
  file.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(file.gcount()));
  return text;
}

// Runs with catalogueLock() held by sectionDocument; loadCatalogue takes the same lock again,
// which works because it is recursive.
void rebuildDocuments() {
  const std::string vendor = heldVendorTileText();
  const Catalogue catalogue = loadCatalogue(vendor.data(), vendor.size());
  for (std::size_t s = 0; s < kSections.size(); ++s) {
    // Sections and documents are numbered differently: TV is section 3 but document 5.
    const int index = kSections[s].documentIndex;
    const auto templateText = readTemplate(kSectionTemplateNames[index]);
    if (!templateText) continue;
    documents[static_cast<std::size_t>(index)] =
        buildSectionDocument(*templateText, catalogue.sections[s]);
  }
}

}  // namespace

// The cuts come before the escaping, so they cannot split an escape sequence. A title "News", line
// break, "Today" gives "News". The unsigned cast keeps bytes from 0x80 up, which a signed char
// holds as negative numbers, from ending the title.
std::string escapeTitle(std::string_view title) {
  const std::string_view source = title.substr(0, kMaxEscapedTitleSource);
  std::size_t end = 0;
  while (end < source.size() && static_cast<unsigned char>(source[end]) >= 0x20) ++end;
  return jsonEscaped(source.substr(0, end));
}

std::string tileObjectText(const TileRecord& tile, int index) {
  switch (tile.kind) {
    case RecordingList: return std::string(kRecordingsTile);
    case LocalMedia:
    case RemoteMedia: return mediaObject(tile, index);
    case Browse:
    case ExtBrowse: return browseObject(tile, index);
    default: return {};
  }
}

std::string buildSectionDocument(std::string_view templateText,
                                 const std::vector<TileRecord>& tiles) {
  const std::size_t marker = templateText.find(kTilesMarker);
  if (marker == std::string_view::npos) return std::string(templateText);
  const std::string_view head = templateText.substr(0, marker);
  const std::string_view tail = templateText.substr(marker + kTilesMarker.size());

  std::string document(head);
  for (std::size_t i = 0; i < tiles.size(); ++i) {
    const std::string object = tileObjectText(tiles[i], static_cast<int>(i));
    const std::size_t separator = i == 0 ? 0 : 1;
    // The tail is counted before each object goes in, so there is still room for it at the end.
    // With a head of 100 bytes and a tail of 50, objects and commas share 130,921 bytes. The loop
    // stops at the first object that does not fit, even if a later one is shorter.
    if (document.size() + separator + object.size() + tail.size() > kMaxSectionDocument) {
      writeLogNumber("section document full, tiles left out from index ", static_cast<long long>(i));
      break;
    }
    if (separator) document += ',';
    document += object;
  }
  document += tail;
  return document;
}

std::string sectionDocument(int index) {
  if (index < 0 || index >= kSectionCount) return {};
  std::lock_guard guard(catalogueLock());
  const std::string vendor = heldVendorTileText();
  std::string problem;
  // Reads the user file on each call, so an edit made outside the program shows as a new length.
  const auto length = static_cast<long long>(combinedUiconfigText(vendor, nullptr, &problem).size());
  if (!problem.empty()) {
    writeLogOncePer("tile-file", problem);
    // Built afresh once the file can be read again.
    buildLength = -1;
    return sectionErrorDocument(problem);
  }
  if (length != buildLength) {
    buildLength = length;
    rebuildDocuments();
  }
  return documents[static_cast<std::size_t>(index)];
}

std::string sectionErrorDocument(std::string_view reason) {
  return "{\"tiles\": [], \"error\": \"" + jsonEscaped(reason) + "\"}";
}

// An edit can leave the tile text exactly as long as before, which the length comparison takes for
// unchanged. Code that rewrites the tile file therefore has to call this afterwards, as
// rewriteUserTiles does.
void invalidateSectionDocuments() {
  std::lock_guard guard(catalogueLock());
  buildLength = -1;
}
