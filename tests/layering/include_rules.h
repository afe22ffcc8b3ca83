#pragma once
// The layer table of src/ and the check of every folder's includes against it.
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace layering {

struct Layer {
  std::set<std::string> uses;           // folders below it that it may include
  std::set<std::string> publicHeaders;  // its headers other folders may include
  int line = 0;                         // its line in the table
};

struct LayerTable {
  std::map<std::string, Layer> layers;
  std::vector<std::string> problems;  // lines the table itself gets wrong
};

// Reads "folder: uses ... | public headers ..." lines; "#" starts a comment.
// A folder may use only folders on earlier lines, so the table is one
// direction by construction; anything else is a problem of the table.
LayerTable readLayerTable(const std::filesystem::path& table);

struct Violation {
  std::string file;  // relative to the source root
  int line = 0;
  std::string text;  // the include line
  std::string why;
};

// Every #include "folder/header.h" of the .h and .cpp files under SRCROOT
// that the table does not allow. Includes without a folder are the folder's
// own local files and are not checked.
std::vector<Violation> checkIncludes(const std::filesystem::path& srcRoot, const LayerTable& table);

}  // namespace layering
