#include "web/recordings_list.h"

#include <filesystem>
#include <system_error>

#include "core/json_text.h"
#include "stream/recording.h"

std::string recordingsListText(const std::string& folder) {
  std::error_code error;
  std::filesystem::directory_iterator entry(folder, error);
  if (error) return "[]";
  std::string list = "[";
  bool first = true;
  for (; entry != std::filesystem::directory_iterator(); entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    // A recording that could not be saved whole is not offered as one.
    if (!name.ends_with(".ts") || name.ends_with(kPartialRecordingEnding) ||
        entry->is_directory(error))
      continue;
    if (!first) list += ",";
    list += "\"" + jsonEscaped(name) + "\"";
    first = false;
  }
  if (error) return "[]";
  return list + "]";
}
