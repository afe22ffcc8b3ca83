#include "web/recordings_list.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "core/json_text.h"
#include "core/log.h"
#include "core/utf8_text.h"
#include "platform/paths.h"
#include "stream/recording.h"
#include "web/recording_length.h"
#include "web/structured_command.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxTitleBytes = 511;

struct Listed {
  std::string name;
  fs::path path;  // as the listing found it
  int64_t savedAtMs = 0;
};

int64_t msSinceEpoch(fs::file_time_type time) {
  const auto system = std::chrono::file_clock::to_sys(time);
  return std::chrono::duration_cast<std::chrono::milliseconds>(system.time_since_epoch()).count();
}

std::vector<Listed> listed(const std::string& folder) {
  std::vector<Listed> found;
  std::error_code error;
  fs::directory_iterator entry(folder, error);
  if (error) return {};
  for (; entry != fs::directory_iterator(); entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    // A recording that could not be saved whole is not offered as one.
    std::error_code kindError;
    if (!name.ends_with(".ts") || name.ends_with(kPartialRecordingEnding) ||
        entry->is_directory(kindError))
      continue;
    std::error_code timeError;
    const fs::file_time_type time = entry->last_write_time(timeError);
    found.push_back({name, entry->path(), timeError ? 0 : msSinceEpoch(time)});
  }
  if (error) return {};
  return found;
}

CommandAnswer refused(const std::string& reason) {
  return jsonAnswer("{\"result\":\"refused\",\"reason\":\"" + jsonEscaped(reason) + "\"}");
}

// One line of text without control characters, whole characters only.
std::string titleLine(const std::string& text) {
  std::string line;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = utf8CharacterLength(text, at);
    if (length == 0) break;
    if (length == 1 && static_cast<unsigned char>(text[at]) < 0x20) break;
    if (line.size() + length > kMaxTitleBytes) break;
    line.append(text, at, length);
    at += length;
  }
  return line;
}

}  // namespace

std::vector<std::string> recordingNames(const std::string& folder) {
  std::vector<std::string> names;
  for (const Listed& recording : listed(folder)) names.push_back(recording.name);
  return names;
}

std::string recordingsListText(const std::string& folder) {
  std::string list = "[";
  for (const std::string& name : recordingNames(folder)) {
    if (list.size() > 1) list += ",";
    list += "\"" + jsonEscaped(name) + "\"";
  }
  return list + "]";
}

std::string recordingTitle(const std::string& folder, const std::string& name) {
  std::ifstream file(folder + "/" + name + kRecordingTitleEnding);
  std::string line;
  if (!file || !std::getline(file, line)) return "";
  return titleLine(line);
}

bool writeRecordingTitle(const std::string& folder, const std::string& name,
                         const std::string& title) {
  const std::string line = titleLine(title);
  if (line.empty()) return true;
  return platform::replaceFileAtomically(folder + "/" + name + kRecordingTitleEnding, line + "\n");
}

std::string recordingsDetailsText(const std::string& folder) {
  std::vector<Listed> recordings = listed(folder);
  std::sort(recordings.begin(), recordings.end(), [](const Listed& a, const Listed& b) {
    return a.savedAtMs != b.savedAtMs ? a.savedAtMs > b.savedAtMs : a.name < b.name;
  });
  std::string list = "[";
  for (const Listed& recording : recordings) {
    if (list.size() > 1) list += ",";
    list += "{\"name\":\"" + jsonEscaped(recording.name) + "\",\"title\":\"" +
            jsonEscaped(recordingTitle(folder, recording.name)) +
            "\",\"lengthMs\":" + std::to_string(transportStreamLengthMs(recording.path.string())) +
            ",\"savedAt\":" + std::to_string(recording.savedAtMs) + "}";
  }
  return list + "]";
}

CommandAnswer deleteRecordingCommand(const std::string& folder, const std::string& commandText) {
  if (commandText.size() >= kCommandBufferBytes)
    return refuseCommand(commandText, "(4) Error in Command:");
  const std::vector<std::string> segments = commandSegments(commandText);
  if (segments.size() != 2) return refuseCommand(commandText, "(4) Error incorrect number of Commands:");
  const CommandField field = splitField(segments[1]);
  if (field.parts > 2 || field.name != "name") return refuseCommand(commandText, "(4.1) Error in Command:");
  for (const Listed& recording : listed(folder)) {
    if (recording.name != field.value) continue;
    std::error_code error;
    const bool removed = fs::remove(recording.path, error);
    if (error) {
      writeLogOncePer("recording-delete", "Could not delete the recording " + recording.path.string() +
                                               ": " + error.message());
      return refused("The recording could not be deleted: " + error.message());
    }
    if (!removed) break;  // gone since the listing
    fs::path title = recording.path;
    title += kRecordingTitleEnding;
    fs::remove(title, error);
    return jsonAnswer("{\"result\":\"ok\"}");
  }
  return refused("There is no such recording any more.");
}
