/*
 * Maps a request's path and query to the content of files in a folder. bundledAnswer splits the
 * request at the first "?" and chooses by exact path; only the interface request looks at the
 * query. An unknown path, a file that cannot be opened and an empty answer all give nullopt. The
 * folder is joined to the file names as it stands, so it must end in a separator.
 */
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "content/vendor_get.h"

// The bundled content answers the sync's requests without a server:
//   /GetUIconfig_defaultUser.php  default_user_tiles.txt
//   /GetDlnaConfig.php            dlna_device_types.txt, lines ended CR LF
//   /GetUIconfig.php              vendor_tiles.txt
//   /GetUI.php?...&ui=STAMP       "ok" when STAMP is UI.stamp, else UI.stamp
//                                 followed by UI.zip
namespace {

std::optional<std::string> readFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

std::string withCrLfLineEnds(const std::string& text) {
  std::string out;
  for (const char c : text) {
    // Dropping the old CRs first keeps lines that already end in CR LF from getting two: "a\r\nb"
    // becomes "a\r\nb\r\n".
    if (c == '\r') continue;
    if (c == '\n') out += '\r';
    out += c;
  }
  if (!out.empty() && out.back() != '\n') out += "\r\n";
  return out;
}

std::string queryValue(const std::string& query, const std::string& key) {
  std::size_t start = 0;
  while (start <= query.size()) {
    std::size_t end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    const std::string pair = query.substr(start, end - start);
    // Matching from the start of the pair and including "=" keeps "ui" from matching "gui=1" or
    // "uid=1". The first match wins, its value is not percent-decoded, and a missing key gives an
    // empty string.
    if (pair.rfind(key + "=", 0) == 0) return pair.substr(key.size() + 1);
    start = end + 1;
  }
  return {};
}

std::optional<std::string> interfaceAnswer(const std::string& folder, const std::string& query) {
  auto stamp = readFile(folder + "UI.stamp");
  if (!stamp) return std::nullopt;
  // Leaves out anything after the stamp, such as a line end, which would spoil the comparison and
  // shift the archive's start in the answer.
  stamp = stamp->substr(0, 8);
  if (queryValue(query, "ui") == *stamp) return std::string("ok");
  const auto archive = readFile(folder + "UI.zip");
  if (!archive) return std::nullopt;
  return *stamp + *archive;
}

}  // namespace

std::optional<std::string> bundledAnswer(const std::string& folder,
                                         const std::string& pathAndQuery) {
  const std::size_t mark = pathAndQuery.find('?');
  const std::string path = pathAndQuery.substr(0, mark);
  const std::string query = mark == std::string::npos ? "" : pathAndQuery.substr(mark + 1);
  std::optional<std::string> answer;
  if (path == "/GetUIconfig_defaultUser.php") {
    answer = readFile(folder + "default_user_tiles.txt");
  } else if (path == "/GetDlnaConfig.php") {
    answer = readFile(folder + "dlna_device_types.txt");
    if (answer) answer = withCrLfLineEnds(*answer);
  } else if (path == "/GetUIconfig.php") {
    answer = readFile(folder + "vendor_tiles.txt");
  } else if (path == "/GetUI.php") {
    answer = interfaceAnswer(folder, query);
  }
  if (answer && answer->empty()) return std::nullopt;
  return answer;
}
