/*
 * Reads the device-type configuration into a fixed table and picks the entry for a renderer. The
 * file and the fetched text both go through readEntries, which sees them as a LineSource, so the
 * two differ just in how line ends are handled. DeviceTypeStore empties the table, then appends
 * the file's entries and after them those of the text. chooseDeviceType takes the first match, so
 * an entry of the file wins over a later one of the text. One mutex in the store covers loading
 * and choosing.
 */
#include "dlna/device_type_table.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>

#include "core/fixed_text.h"
#include "core/log.h"
#include "core/failure_observer.h"

namespace {

constexpr const char* kEndLine = "//END";

// A source of lines: the next line without its end, or false at the end.
class LineSource {
 public:
  virtual ~LineSource() = default;
  virtual bool next(std::string& line) = 0;
  // The text a line holds once stored.
  virtual std::string stored(const std::string& line) const = 0;
  // Whether LINE, the first line of an entry, ends the configuration.
  virtual bool isEnd(const std::string& line) const = 0;
};

class FileLines : public LineSource {
 public:
  explicit FileLines(std::istream& in) : in_(in) {}
  bool next(std::string& line) override {
    if (!std::getline(in_, line)) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
  }
  std::string stored(const std::string& line) const override { return line; }
  bool isEnd(const std::string& line) const override { return line == kEndLine; }

 private:
  std::istream& in_;
};

class TextLines : public LineSource {
 public:
  explicit TextLines(const std::string& text) : text_(text) {}
  bool next(std::string& line) override {
    // A final LF opens no further line: "a\r\nb\r\n" gives "a\r" and "b\r", then false. An empty
    // line in the middle is still returned as a line.
    if (position_ >= text_.size()) return false;
    const std::size_t end = text_.find('\n', position_);
    if (end == std::string::npos) {
      line = text_.substr(position_);
      position_ = text_.size();
    } else {
      line = text_.substr(position_, end - position_);
      position_ = end + 1;
    }
    return true;
  }
  std::string stored(const std::string& line) const override {
    return line.empty() ? line : line.substr(0, line.size() - 1);
  }
  bool isEnd(const std::string& line) const override {
    return line == kEndLine || line == std::string(kEndLine) + "\r";
  }

 private:
  // Refers to the caller's text without copying it, so the text must outlive this object.
  const std::string& text_;
  std::size_t position_ = 0;
};

DeviceTypeRead readEntries(DlnaDeviceTypeTable& table, LineSource& lines) {
  // Without this check a table that is already full would be written one entry past its end.
  if (table.count >= kDeviceTypeCapacity) return DeviceTypeRead::tableFull;
  std::string line;
  while (lines.next(line)) {
    // Looked for just at the start of an entry; "//END" in one of the four lines after it is
    // stored as ordinary field text.
    if (lines.isEnd(line)) break;
    DlnaDeviceType& entry = table.entries[table.count];
    copyIntoField(entry.label, lines.stored(line));
    char* rest[] = {entry.matchPattern, entry.protocolInfo, entry.didlVariant, entry.reserved};
    const std::size_t sizes[] = {sizeof entry.matchPattern, sizeof entry.protocolInfo,
                                 sizeof entry.didlVariant, sizeof entry.reserved};
    for (int field = 0; field < 4; ++field) {
      std::string text;
      // When the lines run out inside an entry, the remaining fields are set to empty and the
      // entry still counts. With three lines left, label, matchPattern and protocolInfo are
      // filled, while didlVariant and reserved are empty.
      if (lines.next(line)) text = lines.stored(line);
      copyIntoField(rest[field], sizes[field], text);
    }
    ++table.count;
    // Checked after counting, so the 256th entry (index 255) is kept and the loop cannot reach
    // index 256.
    if (table.count == kDeviceTypeCapacity) return DeviceTypeRead::tableFull;
  }
  return DeviceTypeRead::complete;
}

bool matchesWhole(const std::string& pattern, const RendererDescription& renderer) {
  // Each bad pattern is logged once for the process, like the log itself.
  static std::mutex loggedMutex;
  static std::set<std::string> loggedPatterns;
  std::regex expression;
  try {
    expression = std::regex(pattern, std::regex::ECMAScript);
  } catch (const std::regex_error&) {
    std::lock_guard lock(loggedMutex);
    // insert reports true just for a pattern not yet in the set, which keeps a bad pattern from
    // filling the log on every choice.
    if (loggedPatterns.insert(pattern).second) {
      writeLogText("Invalid DLNA device pattern: ", pattern);
    }
    return false;
  }
  for (const std::string* field : {&renderer.modelDescription, &renderer.modelName,
                                   &renderer.friendlyName, &renderer.manufacturer}) {
    // The expression must cover the whole field: "TV.*" matches "TV 55" but not "My TV 55", which
    // needs ".*TV.*".
    if (std::regex_match(*field, expression)) return true;
  }
  return false;
}

}  // namespace

DeviceTypeRead readDeviceTypesFromFile(DlnaDeviceTypeTable& table, const std::string& path) {
  std::ifstream in(path);
  // A file that cannot be opened adds no entries and is no error, so load goes on to the fetched
  // text.
  if (!in) return DeviceTypeRead::complete;
  FileLines lines(in);
  return readEntries(table, lines);
}

DeviceTypeRead readDeviceTypesFromText(DlnaDeviceTypeTable& table, const std::string& text) {
  TextLines lines(text);
  return readEntries(table, lines);
}

int chooseDeviceType(const DlnaDeviceTypeTable& table, const RendererDescription& renderer) {
  for (int index = 1; index < table.count; ++index) {
    const std::string pattern = table.entries[index].matchPattern;
    // Compared literally before the pattern is tried as an expression, so a device type match
    // neither depends on valid regex syntax nor logs a bad pattern.
    if (renderer.deviceType == pattern) return index;
    if (matchesWhole(pattern, renderer)) return index;
  }
  return 0;
}

DeviceTypeStore::DeviceTypeStore() : table_(std::make_unique<DlnaDeviceTypeTable>()) {}

void DeviceTypeStore::load(const std::string& workingDirectory, const std::string& configText,
                           FailureObserver& observer) {
  std::string fullMessage;
  int entries = 0;
  {
    // Held over both reads, so choose cannot see the table emptied or half filled.
    std::lock_guard lock(mutex_);
    DlnaDeviceTypeTable& table = *table_;
    // Resetting the count is enough to discard the old entries, because readEntries sets all five
    // fields of an entry before counting it.
    table.count = 0;
    // The file is read first, so its first entry becomes the default at index 0; the text supplies
    // the default when the file has no entries. If the file fills the table, the text is not read
    // at all.
    if (readDeviceTypesFromFile(table, workingDirectory + "/DLNAconfig.txt") ==
        DeviceTypeRead::tableFull) {
      fullMessage = "DLNA config too long! (1)";
    } else if (readDeviceTypesFromText(table, configText) == DeviceTypeRead::tableFull) {
      fullMessage = "DLNA config too long! (2)";
    }
    entries = table.count;
  }
  // Told after the lock is released, so the observer may use the store without blocking on it.
  if (!fullMessage.empty()) observer.failed({FailureAudience::Person, -1, fullMessage, ""});
  writeLogNumber("Number of device types registered:", entries);
}

ChosenDeviceType DeviceTypeStore::choose(const RendererDescription& renderer) const {
  ChosenDeviceType chosen;
  std::lock_guard lock(mutex_);
  chosen.index = chooseDeviceType(*table_, renderer);
  // With an empty table the index is 0 as well, but the entry stays zeroed, so its fields read as
  // empty strings.
  if (table_->count > 0) chosen.entry = table_->entries[chosen.index];
  return chosen;
}

int DeviceTypeStore::count() const {
  std::lock_guard lock(mutex_);
  return table_->count;
}
