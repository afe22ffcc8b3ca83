/*
 * Builds a JSON array of recording names by walking one folder, without entering its subfolders.
 */
#include "web/recordings_list.h"

#include <filesystem>
#include <system_error>

#include "core/json_text.h"

std::string recordingsListText(const std::string& folder) {
  std::error_code error;
  std::filesystem::directory_iterator entry(folder, error);
  if (error) return "[]";
  std::string list = "[";
  bool first = true;
  for (; entry != std::filesystem::directory_iterator(); entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    if (!name.ends_with(".ts") || entry->is_directory(error)) continue;
    if (!first) list += ",";
    list += "\"" + jsonEscaped(name) + "\"";
    first = false;
  }
  // A failed increment turns the iterator into the end iterator, so the loop just stops; this
  // check discards the partial list.
  if (error) return "[]";
  return list + "]";
}
