/*
 * Keeps one small text file per window in the runtime folder and reads it back to tell which
 * windows exist. writeWindowEntry builds the whole text before handing it over; liveWindowEntry
 * parses it, checks the recorded owner against the running processes and deletes the files of an
 * entry that fails either step. liveWindowEntries only collects handles from file names and puts
 * each through that same lookup. Nothing is cached in memory, so what a crashed owner left behind
 * goes when it is next looked up.
 */
#include "platform/window_registry.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/paths.h"

namespace platform::detail {
namespace {

constexpr const char* kInfoHeader = "morvext-window 1";
constexpr std::size_t kMaxInfoBytes = 16 * 1024;

std::optional<std::string> readSmallFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // One byte more than the limit is asked for, so a file of exactly 16384 bytes passes and a
  // longer one is refused rather than cut. The length comes from gcount because files under /proc
  // report a size of 0.
  std::string text(kMaxInfoBytes + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (text.size() > kMaxInfoBytes) return std::nullopt;
  return text;
}

std::optional<WindowEntry> parseEntry(WindowHandle handle, const std::string& text) {
  std::istringstream lines(text);
  std::string line;
  if (!std::getline(lines, line) || line != kInfoHeader) return std::nullopt;
  WindowEntry entry;
  entry.handle = handle;
  bool haveClass = false;
  while (std::getline(lines, line)) {
    // Only the first blank splits, so "title My TV" gives "title" and "My TV". Unknown keys are
    // skipped, and a repeated key keeps its last value.
    const std::size_t space = line.find(' ');
    const std::string key = line.substr(0, space);
    const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
    try {
      if (key == "pid") entry.pid = static_cast<uint32_t>(std::stoul(value));
      if (key == "start") entry.processStart = std::stoull(value);
      if (key == "created") entry.created = std::stoull(value);
      if (key == "desktop") entry.desktopWindow = static_cast<uint32_t>(std::stoul(value));
    } catch (const std::exception&) {
      return std::nullopt;
    }
    if (key == "class" || key == "title") {
      std::optional<std::string> field = unescapeField(value);
      if (!field) return std::nullopt;
      (key == "class" ? entry.className : entry.title) = *field;
      haveClass = haveClass || key == "class";
    }
  }
  // Pid and class are required; the other fields keep their defaults when their line is missing.
  if (entry.pid == 0 || !haveClass) return std::nullopt;
  return entry;
}

bool ownerRuns(const WindowEntry& entry) {
  const pid_t pid = static_cast<pid_t>(entry.pid);
  // Signal 0 only probes. A failure such as EPERM still means that the process exists, so ESRCH
  // alone counts as gone; the start time below then tells a reused pid apart.
  if (kill(pid, 0) != 0 && errno == ESRCH) return false;
  return processStartTime(pid) == entry.processStart;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<WindowHandle> handleFromInfoName(const std::string& name) {
  // "w-" + 8 lower-case hex digits + ".info"
  if (name.size() != 15 || name.compare(0, 2, "w-") != 0 || name.compare(10, 5, ".info") != 0) {
    return std::nullopt;
  }
  WindowHandle handle = 0;
  for (std::size_t i = 2; i < 10; ++i) {
    const char c = name[i];
    // handleName writes lower case only, so an upper-case name would lead the lookup to a
    // different file. "w-0000001f.info" gives 31.
    const int digit = (c >= 'A' && c <= 'F') ? -1 : hexDigit(c);
    if (digit < 0) return std::nullopt;
    handle = (handle << 4) | static_cast<WindowHandle>(digit);
  }
  if (handle == 0) return std::nullopt;
  return handle;
}

std::string handleName(WindowHandle handle) {
  char name[16];
  std::snprintf(name, sizeof name, "w-%08" PRIx32, handle);
  return name;
}

}  // namespace

// Callers must test for the empty result before building a path: joined to it, a file name would
// be relative to the current directory.
std::string usableRuntimeFolder() {
  const std::string problem = prepareRuntimeFolder();
  if (!problem.empty()) {
    std::fprintf(stderr, "morvext: %s\n", problem.c_str());
    return {};
  }
  return runtimeFolderPath();
}

// FOLDER must end in "/", since nothing is put between it and the name.
std::string windowSocketPath(const std::string& folder, WindowHandle handle) {
  return folder + handleName(handle) + ".sock";
}

std::string windowInfoPath(const std::string& folder, WindowHandle handle) {
  return folder + handleName(handle) + ".info";
}

uint64_t processStartTime(pid_t pid) {
  const std::optional<std::string> stat = readSmallFile("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return 0;
  // Field 22; the command name (field 2) may hold blanks, so count after ')'.
  const std::size_t close = stat->rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(stat->substr(close + 1));
  std::string field;
  // The first word after the name is field 3, so field 22 is the twentieth word read.
  for (int index = 3; fields >> field; ++index) {
    if (index == 22) {
      try {
        return std::stoull(field);
      } catch (const std::exception&) {
        return 0;
      }
    }
  }
  return 0;
}

// Keeps a value on its one line: "50%" and a newline become "50%25%0A". Escaping '%' itself lets
// unescapeField reverse it without doubt; bytes from 0x80 up, as in UTF-8, pass unchanged.
std::string escapeField(const std::string& text) {
  std::string result;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f || c == '%') {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
      result += escaped;
    } else {
      result += c;
    }
  }
  return result;
}

std::optional<std::string> unescapeField(const std::string& text) {
  std::string result;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      result += text[i];
      continue;
    }
    // Both digits must be there: "%4" at the end is refused, while in "a%41" the index i + 2 is 3,
    // below the size 4, and gives "aA".
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hexDigit(text[i + 1]);
    const int low = hexDigit(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    result += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return result;
}

bool writeWindowEntry(const std::string& folder, const WindowEntry& entry) {
  std::ostringstream text;
  text << kInfoHeader << "\n"
       << "pid " << entry.pid << "\n"
       << "start " << entry.processStart << "\n"
       << "created " << entry.created << "\n"
       << "class " << escapeField(entry.className) << "\n"
       << "title " << escapeField(entry.title) << "\n";
  if (entry.desktopWindow != 0) text << "desktop " << entry.desktopWindow << "\n";
  return replaceFileAtomically(windowInfoPath(folder, entry.handle), text.str());
}

void removeWindowFiles(const std::string& folder, WindowHandle handle) {
  // The info file first: from then on the window is not found.
  unlink(windowInfoPath(folder, handle).c_str());
  unlink(windowSocketPath(folder, handle).c_str());
}

void removeWindowInfo(const std::string& folder, WindowHandle handle) {
  unlink(windowInfoPath(folder, handle).c_str());
}

std::optional<WindowEntry> liveWindowEntry(WindowHandle handle) {
  if (handle == 0) return std::nullopt;
  const std::string folder = usableRuntimeFolder();
  if (folder.empty()) return std::nullopt;
  const std::optional<std::string> text = readSmallFile(windowInfoPath(folder, handle));
  if (!text) return std::nullopt;
  std::optional<WindowEntry> entry = parseEntry(handle, *text);
  // An unreadable entry is treated like one whose owner is gone, and its socket file goes with it.
  if (!entry || !ownerRuns(*entry)) {
    removeWindowFiles(folder, handle);
    return std::nullopt;
  }
  return entry;
}

std::vector<WindowEntry> liveWindowEntries() {
  std::vector<WindowEntry> entries;
  const std::string folder = usableRuntimeFolder();
  if (folder.empty()) return entries;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return entries;
  // The handles are gathered before any lookup because a lookup may delete files, and what readdir
  // returns for a folder changed during the scan is not defined.
  std::vector<WindowHandle> handles;
  while (const dirent* item = readdir(dir)) {
    if (const auto handle = handleFromInfoName(item->d_name)) handles.push_back(*handle);
  }
  closedir(dir);
  for (const WindowHandle handle : handles) {
    if (auto entry = liveWindowEntry(handle)) entries.push_back(std::move(*entry));
  }
  return entries;
}

}  // namespace platform::detail
