#pragma once
#include <string>

// Unpacks the interface archive into DATAFOLDER (ending in "/"): folder
// entries are made one level at a time, file entries replace what is there.
// An archive that cannot be opened or read, an entry with an absolute name or
// a ".." part, or a file that cannot be written gives false.
bool unpackInterface(const std::string& archivePath, const std::string& dataFolder);
