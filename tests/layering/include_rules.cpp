/*
 * Turns the layer table into a map of folders and holds the quoted includes of a source tree
 * against it. The table reader notes a bad line and reads on, so its result can be used even when
 * there are problems; the checker never looks at those, and callers test them themselves. Both
 * work line by line on plain text, so an include inside a block comment or a disabled #if counts
 * too.
 */
#include "include_rules.h"

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>

namespace layering {

namespace {

std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> found;
  for (std::string word; in >> word;) found.push_back(word);
  return found;
}

}  // namespace

LayerTable readLayerTable(const std::filesystem::path& table) {
  LayerTable result;
  std::ifstream in(table);
  if (!in) {
    result.problems.push_back("cannot read " + table.string());
    return result;
  }
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    // Without a '#' find gives npos and the whole line stays. Skipped lines still count, so the
    // numbers match the file.
    line = line.substr(0, line.find('#'));
    if (words(line).empty()) continue;
    const auto colon = line.find(':');
    if (colon == std::string::npos) {
      result.problems.push_back("line " + std::to_string(number) + ": no colon");
      continue;
    }
    const std::vector<std::string> name = words(line.substr(0, colon));
    if (name.size() != 1) {
      result.problems.push_back("line " + std::to_string(number) + ": one folder name expected");
      continue;
    }
    const std::string rest = line.substr(colon + 1);
    // With no bar, substr up to npos takes the whole rest as uses and the folder has no public
    // headers.
    const auto bar = rest.find('|');
    Layer layer;
    layer.line = number;
    for (const std::string& used : words(rest.substr(0, bar))) {
      // The folder's own name is stored only after this loop, so a folder that lists itself is
      // reported as well.
      if (!result.layers.count(used))
        result.problems.push_back("line " + std::to_string(number) + ": " + name[0] + " uses " +
                                  used + ", which is not on an earlier line");
      layer.uses.insert(used);
    }
    if (bar != std::string::npos)
      for (const std::string& header : words(rest.substr(bar + 1))) layer.publicHeaders.insert(header);
    // emplace keeps the first entry, so a repeated line is reported and its uses and headers are
    // dropped.
    if (!result.layers.emplace(name[0], layer).second)
      result.problems.push_back("line " + std::to_string(number) + ": " + name[0] + " twice");
  }
  return result;
}

std::vector<Violation> checkIncludes(const std::filesystem::path& srcRoot, const LayerTable& table) {
  // The first group ends at the first slash: "media/a/b.h" gives media and a/b.h.
  static const std::regex include(R"re(^\s*#\s*include\s*"([^"/]+)/([^"]+)")re");
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(srcRoot)) {
    const auto extension = entry.path().extension();
    if (entry.is_regular_file() && (extension == ".h" || extension == ".cpp"))
      files.push_back(entry.path());
  }
  // The directory iterator promises no order; sorting makes the reports come out alike on each
  // run.
  std::sort(files.begin(), files.end());

  std::vector<Violation> violations;
  for (const auto& path : files) {
    const std::string relative = std::filesystem::relative(path, srcRoot).generic_string();
    // A file directly under srcRoot has no slash, so its own name stands in for the folder.
    const std::string folder = relative.substr(0, relative.find('/'));
    const auto own = table.layers.find(folder);
    std::ifstream in(path);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      std::smatch match;
      if (!std::regex_search(line, match, include)) continue;
      const std::string target = match[1];
      const std::string header = match[2];
      std::string why;
      const auto theirs = table.layers.find(target);
      // The first reason that fits is the one reported. Both end() checks must come before the
      // branches that dereference own and theirs.
      if (own == table.layers.end())
        why = "the folder " + folder + " is not in the layer table";
      else if (target == folder)
        continue;
      else if (theirs == table.layers.end())
        why = target + " is not a folder of the layer table";
      else if (!own->second.uses.count(target))
        why = folder + " may not use " + target;
      else if (!theirs->second.publicHeaders.count(header))
        why = header + " is private to " + target;
      else
        continue;
      violations.push_back({relative, number, line, why});
    }
  }
  return violations;
}

}  // namespace layering
