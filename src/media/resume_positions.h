#pragma once
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

// Where each film stopped, how loud its tile plays and which sound track
// and subtitle were chosen for it, by media path or address, kept in one
// small text file of the data folder. An entry not
// touched for 30 days is dropped. Thread-safe: the players note positions
// from their threads, the saver writes the file from its own.
//
// The file: a first comment line, then one line per media:
//   <saved at, Unix seconds> TAB <position ms> TAB <volume percent> TAB <key>
// or, for a media whose tracks were chosen,
//   <saved at> TAB <position ms> TAB <volume> TAB <sound track> TAB
//   <subtitle> TAB <key>
// (indices into the film's lists, -1 for the default sound and for no
// subtitle; a key never holds a tab). A line that does not read as either is
// skipped, so a damaged file loses only its damaged lines.
struct RememberedPlayback {
  int64_t savedAtSeconds = 0;
  int64_t positionMs = 0;  // 0: start at the beginning
  int volumePercent = 100;
  int audioTrack = -1;     // -1: the film's default sound
  int subtitleTrack = -1;  // -1: no subtitle
};

inline constexpr int64_t kRememberSeconds = 30LL * 24 * 60 * 60;
inline constexpr int kMaxVolumePercent = 100;
inline constexpr const char* kResumePositionsFileName = "resume_positions.txt";

class ResumePositions {
 public:
  // Reads PATH (missing or unreadable: nothing remembered).
  explicit ResumePositions(std::string path);

  // What is remembered of KEY at NOWSECONDS (nothing when older than 30 days).
  std::optional<RememberedPlayback> find(const std::string& key, int64_t nowSeconds) const;
  void rememberPosition(const std::string& key, int64_t positionMs, int64_t nowSeconds);
  // The media ended or is started over: its next start is at the beginning;
  // its volume stays.
  void forgetPosition(const std::string& key, int64_t nowSeconds);
  void rememberVolume(const std::string& key, int volumePercent, int64_t nowSeconds);
  // The sound track and subtitle chosen (indices, -1: default, none).
  void rememberTracks(const std::string& key, int audioTrack, int subtitleTrack,
                      int64_t nowSeconds);

  // Writes the file atomically when something changed since the last save,
  // leaving out entries older than 30 days. False when the write failed.
  bool save(int64_t nowSeconds);

  const std::string& path() const { return path_; }

  // The file's text and its reading, apart for tests.
  static std::string formatText(const std::map<std::string, RememberedPlayback>& entries);
  static std::map<std::string, RememberedPlayback> parseText(const std::string& text,
                                                             int64_t nowSeconds);

 private:
  void dropOld(int64_t nowSeconds);

  const std::string path_;
  mutable std::mutex mutex_;
  std::map<std::string, RememberedPlayback> entries_;
  bool changed_ = false;
};

// The positions worth keeping: a film stopped in its first 5 s or its last
// 15 s starts from the beginning next time, as does one of unknown length.
bool worthResuming(int64_t positionMs, int64_t lengthMs);
