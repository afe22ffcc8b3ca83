#include "web/launched_tile.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

#include "content/media_id_registry.h"
#include "content/vendor_sync.h"
#include "core/utf8_text.h"
#include "stream/recording.h"
#include "web/recordings_list.h"

namespace {

constexpr std::size_t kMaxTitleCharacters = 64;
constexpr std::size_t kMaxTitleBytes = 511;
constexpr std::string_view kMusicSection = "music";
constexpr std::array<std::string_view, 9> kSoundEndings = {".mp3", ".m4a",  ".aac", ".flac", ".ogg",
                                                           ".oga", ".opus", ".wav", ".wma"};

// TEXT as a title to show: it ends before its first control byte or byte
// that is not UTF-8, and keeps at most 64 whole characters; blank is none.
std::string shownTitle(std::string_view text) {
  std::size_t end = 0;
  while (end < text.size()) {
    const std::size_t length = utf8CharacterLength(text, end);
    if (length == 0 || (length == 1 && static_cast<unsigned char>(text[end]) < 0x20)) break;
    end += length;
  }
  const std::string_view kept =
      utf8Prefix(text.substr(0, end), kMaxTitleBytes, kMaxTitleCharacters);
  if (kept.find_first_not_of(' ') == std::string_view::npos) return {};
  return std::string(kept);
}

// The path of a file, or of an address without what follows "?" or "#".
std::string_view pathPart(std::string_view params) {
  if (params.find("://") == std::string_view::npos) return params;
  return params.substr(0, params.find_first_of("?#"));
}

// The last part of a path ("Film One.mkv"); the whole text when it has none.
std::string_view lastPart(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool soundFile(std::string_view params) {
  std::string path(pathPart(params));
  std::transform(path.begin(), path.end(), path.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return std::any_of(kSoundEndings.begin(), kSoundEndings.end(),
                     [&](std::string_view ending) { return path.ends_with(ending); });
}

// The name of a recording PARAMS plays ("Recordings/<name>"), when the
// recordings list holds it; empty otherwise.
std::string recordingName(std::string_view params) {
  const std::string prefix = std::string(kRecordingsFolder) + "/";
  if (!params.starts_with(prefix)) return {};
  const std::string name(params.substr(prefix.size()));
  const std::vector<std::string> names = recordingNames(kRecordingsFolder);
  return std::find(names.begin(), names.end(), name) != names.end() ? name : std::string();
}

}  // namespace

PlayedTile launchedTile(const SectionTiles& catalogue, const std::string& cmd,
                        const std::string& location, const std::string& params,
                        const std::string& sentName) {
  PlayedTile tile;
  std::size_t section = 0;
  const TileRecord* found = findTileOfTarget(catalogue, cmd, location, params, sentName, &section);
  const bool local = location == "Local" && cmd == "VLC";
  const std::string recording = local ? recordingName(params) : std::string();
  if (found) {
    tile.title = shownTitle(found->title);
    tile.image = found->image;
  }
  if (tile.title.empty() && !recording.empty())
    tile.title = shownTitle(recordingTitle(kRecordingsFolder, recording));
  if (tile.title.empty()) tile.title = shownTitle(sentName);
  if (tile.title.empty()) tile.title = shownTitle(lastPart(pathPart(params)));
  if (tile.title.empty()) tile.title = shownTitle(params);

  if (cmd == "EXTCHROME")
    tile.kind = "own-browser";
  else if (cmd == "CHROME")
    tile.kind = "web";
  else if (!recording.empty())
    tile.kind = "recording";
  else if ((found && kSections[section].key == kMusicSection) || soundFile(params))
    tile.kind = "music";
  else
    tile.kind = local ? "film" : "stream";
  // A file's path is not shown to the browsers: its media id stands for it.
  tile.media = local ? mediaIdText(mediaIdOf(params)) : params;
  return tile;
}

PlayedTile launchedTile(const std::string& cmd, const std::string& location,
                        const std::string& params, const std::string& sentName) {
  const std::string vendor = heldVendorTileText();
  const Catalogue catalogue = loadCatalogue(vendor.data(), vendor.size());
  return launchedTile(catalogue.sections, cmd, location, params, sentName);
}
