/*
 * Names a film's tracks, finds subtitle files next to it and turns a choice into libVLC options
 * and interface JSON. Films' own tracks and files share one list type: a filled file path marks a
 * subtitle file, otherwise the id counts. The functions keep no state, and those that read a
 * choice pass its indices through validIndex, so options, drawing and JSON agree on what is
 * selected.
 */
#include "media/track_choice.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "core/json_text.h"

namespace {

constexpr const char* kSubtitleExtensions[] = {".srt", ".ass", ".ssa", ".vtt", ".sub"};

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool isSubtitleName(const std::string& name) {
  const std::string low = lower(name);
  for (const char* extension : kSubtitleExtensions) {
    const std::string ext = extension;
    if (low.size() > ext.size() && low.compare(low.size() - ext.size(), ext.size(), ext) == 0)
      return true;
  }
  return false;
}

std::string nameList(const std::vector<MediaTrack>& tracks) {
  std::string list = "[";
  for (size_t i = 0; i < tracks.size(); ++i) {
    if (i > 0) list += ",";
    list += "\"" + jsonEscaped(tracks[i].name) + "\"";
  }
  return list + "]";
}

// An index that no longer fits its list, such as 3 in a list of two, counts as no choice instead
// of reading past the end.
int validIndex(int index, size_t count) {
  return index >= 0 && static_cast<size_t>(index) < count ? index : -1;
}

}  // namespace

std::string trackName(const std::string& givenLanguage, const std::string& description,
                      int number) {
  // "und" is the containers' word for a language nobody set.
  const std::string language = givenLanguage == "und" ? std::string() : givenLanguage;
  // Both parts are shown only when they differ, so a track described as "en" in language "en" is
  // not named "en (en)".
  if (!description.empty() && !language.empty() && description != language)
    return description + " (" + language + ")";
  if (!description.empty()) return description;
  if (!language.empty()) return language;
  return "Track " + std::to_string(number);
}

std::vector<MediaTrack> subtitleFilesBeside(const std::string& mediaPath) {
  namespace fs = std::filesystem;
  std::vector<MediaTrack> files;
  const fs::path media(mediaPath);
  // libVLC ends an MPEG-TS film at once when a subtitle file is read beside
  // it (the subtitle reader needs a time the TS reader does not give): such
  // files are not offered for it.
  const std::string extension = lower(media.extension().string());
  if (extension == ".ts" || extension == ".m2ts" || extension == ".mts") return files;
  const std::string stem = media.stem().string();
  if (stem.empty()) return files;
  std::error_code error;
  // A bare file name has no parent path, so the current folder is searched. An unreadable folder
  // sets the error code and yields an empty list.
  fs::directory_iterator entries(media.has_parent_path() ? media.parent_path() : fs::path("."),
                                 error);
  if (error) return files;
  for (const fs::directory_entry& entry : entries) {
    const std::string name = entry.path().filename().string();
    // For the stem "film", "film.en.srt" passes while "film2.srt" fails at the dot. The length
    // test comes first so that the character after the stem exists.
    if (name.size() <= stem.size() + 1 || name.compare(0, stem.size(), stem) != 0 ||
        name[stem.size()] != '.' || !isSubtitleName(name))
      continue;
    if (!entry.is_regular_file(error)) continue;
    files.push_back({-1, entry.path().string(), name});
  }
  // Directory order is unspecified; sorting keeps an index on the same file as long as the set of
  // files is unchanged.
  std::sort(files.begin(), files.end(),
            [](const MediaTrack& a, const MediaTrack& b) { return a.name < b.name; });
  return files;
}

bool drawsSubtitles(const TrackChoice& choice) {
  return validIndex(choice.subtitleIndex, choice.subtitles.size()) >= 0;
}

std::vector<std::string> trackOptions(const TrackChoice& choice, long long startMs) {
  std::vector<std::string> options = {":no-sub-autodetect-file"};
  const int audio = validIndex(choice.audioIndex, choice.audio.size());
  if (audio >= 0 && choice.audio[audio].id >= 0)
    options.push_back(":audio-track-id=" + std::to_string(choice.audio[audio].id));
  const int subtitle = validIndex(choice.subtitleIndex, choice.subtitles.size());
  if (subtitle >= 0) {
    const MediaTrack& track = choice.subtitles[subtitle];
    if (!track.file.empty())
      options.push_back(":sub-file=" + track.file);
    else
      options.push_back(":sub-track-id=" + std::to_string(track.id));
  } else {
    // Subtitles are switched off explicitly, whereas a default sound track simply adds no option.
    options.push_back(":sub-track-id=-1");
  }
  if (startMs > 0) {
    char seconds[32];
    // Whole-number arithmetic keeps the decimal point independent of the locale: 83045 ms becomes
    // "83.045".
    std::snprintf(seconds, sizeof seconds, "%lld.%03lld", startMs / 1000, startMs % 1000);
    options.push_back(std::string(":start-time=") + seconds);
  }
  return options;
}

// Returns bare fields without braces, for the caller to place inside an object.
std::string trackChoiceFields(const TrackChoice& choice) {
  return "\"audioTracks\":" + nameList(choice.audio) + ",\"audioTrack\":" +
         std::to_string(validIndex(choice.audioIndex, choice.audio.size())) +
         ",\"subtitles\":" + nameList(choice.subtitles) + ",\"subtitle\":" +
         std::to_string(validIndex(choice.subtitleIndex, choice.subtitles.size()));
}
