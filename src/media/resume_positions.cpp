#include "media/resume_positions.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/paths.h"

namespace {

constexpr const char* kHeader =
    "# Morvext resume positions: saved-at\tposition-ms\tvolume[\tsound-track\tsubtitle]\tkey\n";
// Track indices past this are no film's.
constexpr int64_t kMaxTrackIndex = 4095;
constexpr int64_t kSkipStartMs = 5000;
constexpr int64_t kSkipEndMs = 15000;
// A key is a path or an address of at most a tile's length; a longer one,
// or one with a line break or tab, is not kept.
constexpr size_t kMaxKeyBytes = 4096;

bool usableKey(const std::string& key) {
  if (key.empty() || key.size() > kMaxKeyBytes) return false;
  return std::none_of(key.begin(), key.end(),
                      [](char c) { return c == '\n' || c == '\r' || c == '\t' || c == '\0'; });
}

bool readNumber(std::string_view text, int64_t& value) {
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

bool isOld(const RememberedPlayback& entry, int64_t nowSeconds) {
  return nowSeconds - entry.savedAtSeconds > kRememberSeconds;
}

bool readTrack(std::string_view text, int& track) {
  int64_t value = 0;
  if (!readNumber(text, value) || value < -1 || value > kMaxTrackIndex) return false;
  track = static_cast<int>(value);
  return true;
}

// Nothing but where it stopped is remembered: the entry can go with it.
bool onlyPosition(const RememberedPlayback& entry) {
  return entry.volumePercent == kMaxVolumePercent && entry.audioTrack == -1 &&
         entry.subtitleTrack == -1;
}

}  // namespace

bool worthResuming(int64_t positionMs, int64_t lengthMs) {
  return lengthMs > 0 && positionMs >= kSkipStartMs && positionMs < lengthMs - kSkipEndMs;
}

ResumePositions::ResumePositions(std::string path) : path_(std::move(path)) {
  std::ifstream file(path_, std::ios::binary);
  if (!file) return;
  std::ostringstream text;
  text << file.rdbuf();
  entries_ = parseText(text.str(), wallClockMs() / 1000);
}

std::map<std::string, RememberedPlayback> ResumePositions::parseText(const std::string& text,
                                                                     int64_t nowSeconds) {
  std::map<std::string, RememberedPlayback> entries;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    // The key is what follows the last tab: three fields before it, or
    // five with the tracks.
    std::vector<std::string_view> fields;
    std::string_view rest = line;
    for (size_t tab = rest.find('\t'); tab != std::string_view::npos; tab = rest.find('\t')) {
      fields.push_back(rest.substr(0, tab));
      rest.remove_prefix(tab + 1);
    }
    if (fields.size() != 3 && fields.size() != 5) continue;
    RememberedPlayback entry;
    int64_t volume = 0;
    if (!readNumber(fields[0], entry.savedAtSeconds) || !readNumber(fields[1], entry.positionMs) ||
        !readNumber(fields[2], volume))
      continue;
    if (fields.size() == 5 &&
        (!readTrack(fields[3], entry.audioTrack) || !readTrack(fields[4], entry.subtitleTrack)))
      continue;
    if (entry.positionMs < 0 || volume < 0 || volume > kMaxVolumePercent) continue;
    const std::string key(rest);
    if (!usableKey(key) || isOld(entry, nowSeconds)) continue;
    entry.volumePercent = static_cast<int>(volume);
    entries[key] = entry;
  }
  return entries;
}

std::string ResumePositions::formatText(const std::map<std::string, RememberedPlayback>& entries) {
  std::string text = kHeader;
  for (const auto& [key, entry] : entries) {
    text += std::to_string(entry.savedAtSeconds) + "\t" + std::to_string(entry.positionMs) + "\t" +
            std::to_string(entry.volumePercent) + "\t";
    // The tracks only where chosen: other lines stay as older files have them.
    if (entry.audioTrack != -1 || entry.subtitleTrack != -1)
      text += std::to_string(entry.audioTrack) + "\t" + std::to_string(entry.subtitleTrack) + "\t";
    text += key + "\n";
  }
  return text;
}

std::optional<RememberedPlayback> ResumePositions::find(const std::string& key,
                                                        int64_t nowSeconds) const {
  std::lock_guard lock(mutex_);
  const auto found = entries_.find(key);
  if (found == entries_.end() || isOld(found->second, nowSeconds)) return std::nullopt;
  return found->second;
}

void ResumePositions::rememberPosition(const std::string& key, int64_t positionMs,
                                       int64_t nowSeconds) {
  if (!usableKey(key)) return;
  std::lock_guard lock(mutex_);
  RememberedPlayback& entry = entries_[key];
  if (entry.positionMs == positionMs && entry.savedAtSeconds == nowSeconds) return;
  entry.positionMs = std::max<int64_t>(0, positionMs);
  entry.savedAtSeconds = nowSeconds;
  changed_ = true;
}

void ResumePositions::forgetPosition(const std::string& key, int64_t nowSeconds) {
  std::lock_guard lock(mutex_);
  const auto found = entries_.find(key);
  if (found == entries_.end()) return;
  if (onlyPosition(found->second)) {
    entries_.erase(found);
  } else {
    found->second.positionMs = 0;
    found->second.savedAtSeconds = nowSeconds;
  }
  changed_ = true;
}

void ResumePositions::rememberVolume(const std::string& key, int volumePercent,
                                     int64_t nowSeconds) {
  if (!usableKey(key)) return;
  std::lock_guard lock(mutex_);
  RememberedPlayback& entry = entries_[key];
  entry.volumePercent = std::clamp(volumePercent, 0, kMaxVolumePercent);
  entry.savedAtSeconds = nowSeconds;
  changed_ = true;
}

void ResumePositions::rememberTracks(const std::string& key, int audioTrack, int subtitleTrack,
                                     int64_t nowSeconds) {
  if (!usableKey(key)) return;
  std::lock_guard lock(mutex_);
  RememberedPlayback& entry = entries_[key];
  entry.audioTrack = std::clamp<int>(audioTrack, -1, kMaxTrackIndex);
  entry.subtitleTrack = std::clamp<int>(subtitleTrack, -1, kMaxTrackIndex);
  entry.savedAtSeconds = nowSeconds;
  changed_ = true;
}

void ResumePositions::dropOld(int64_t nowSeconds) {
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (isOld(it->second, nowSeconds)) {
      it = entries_.erase(it);
      changed_ = true;
    } else {
      ++it;
    }
  }
}

bool ResumePositions::save(int64_t nowSeconds) {
  std::string text;
  {
    std::lock_guard lock(mutex_);
    dropOld(nowSeconds);
    if (!changed_) return true;
    text = formatText(entries_);
    changed_ = false;
  }
  if (platform::replaceFileAtomically(path_, text)) return true;
  std::lock_guard lock(mutex_);
  changed_ = true;
  return false;
}
