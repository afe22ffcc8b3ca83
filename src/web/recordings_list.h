#pragma once
#include <string>

// The JSON array of the names of the ".ts" files in FOLDER (folders and
// recordings kept as ".partial.ts" left out), in the order the file system
// lists them; "[]" when the folder is missing or cannot be read.
std::string recordingsListText(const std::string& folder);
