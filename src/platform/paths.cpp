#include "platform/paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/spawn.h"

namespace {

std::string environmentText(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::string homeFolder() {
  std::string home = environmentText("HOME");
  if (!home.empty()) return home;
  // The entry lives in storage that a later getpwuid call may overwrite, so it is copied into the
  // returned string at once.
  if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return entry->pw_dir;
  return {};
}

// mkdir -p with mode 0700 for the folders made here (the XDG rule for
// per-user data).
void makeFolders(const std::string& path) {
  // Starting at 1 skips the leading slash: "/home/a" makes "/home", then "/home/a", where npos
  // lets substr take the whole path.
  for (std::size_t slash = path.find('/', 1); ; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    // Existing folders just fail with EEXIST and keep their mode.
    if (!part.empty()) mkdir(part.c_str(), 0700);
    if (slash == std::string::npos) break;
  }
}

}  // namespace

std::string dataFolderPath() {
  std::string base = environmentText("XDG_DATA_HOME");
  // The XDG rules ignore relative values.
  if (base.empty() || base.front() != '/') {
    const std::string home = homeFolder();
    base = home.empty() ? "" : home + "/.local/share";
  }
  const std::string folder = base.empty() ? "Morvext/" : base + "/Morvext/";
  makeFolders(folder.substr(0, folder.size() - 1));
  return folder;
}

std::FILE* openDataFile(const std::string& name, const char* mode) {
  if (!mode) return nullptr;
  const std::string text = mode;
  if (text != "r" && text != "rb" && text != "w" && text != "wb") return nullptr;
  // "e": the descriptor is not inherited by programs we start.
  return std::fopen((dataFolderPath() + name).c_str(), (text + "e").c_str());
}

namespace platform {

std::string documentsFolderPath() {
  const auto answer = detail::runProgramForOutput("xdg-user-dir", {"DOCUMENTS"}, 4096);
  if (answer && answer->exitCode == 0) {
    // Without a newline, find gives npos and the whole output is kept.
    std::string path = answer->output.substr(0, answer->output.find('\n'));
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (!path.empty() && path.front() == '/') return path;
  }
  const std::string home = homeFolder();
  return home.empty() ? "Documents" : home + "/Documents";
}

std::string runtimeFolderPath() {
  const std::string base = environmentText("XDG_RUNTIME_DIR");
  if (!base.empty() && base.front() == '/') return base + "/morvext/";
  return "/tmp/morvext-" + std::to_string(getuid()) + "/";
}

std::string prepareRuntimeFolder() {
  const std::string folder = runtimeFolderPath();
  const std::string bare = folder.substr(0, folder.size() - 1);
  if (mkdir(bare.c_str(), 0700) != 0 && errno != EEXIST) {
    return "cannot create the runtime folder " + bare + ": " + std::strerror(errno);
  }
  struct stat info {};
  if (lstat(bare.c_str(), &info) != 0) {
    return "cannot use the runtime folder " + bare + ": " + std::strerror(errno);
  }
  if (S_ISLNK(info.st_mode)) return "the runtime folder " + bare + " is a symbolic link";
  if (!S_ISDIR(info.st_mode)) return "the runtime folder " + bare + " is not a folder";
  if (info.st_uid != getuid()) {
    return "the runtime folder " + bare + " belongs to another user (uid " +
           std::to_string(info.st_uid) + ")";
  }
  if ((info.st_mode & 077) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    return "the runtime folder " + bare + " is open to other users (mode " + mode + ")";
  }
  return {};
}

std::string accessTokenFilePath() { return runtimeFolderPath() + "token"; }

std::string programFolderPath() {
  char buffer[4096];
  // readlink adds no terminating zero, so the string is built from the returned length.
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length <= 0) return "./";
  std::string path(buffer, static_cast<std::size_t>(length));
  return path.substr(0, path.rfind('/') + 1);
}

namespace {

// The absolute folder an environment variable names, ending in "/"; empty
// when it is unset or relative.
std::string folderFromEnvironment(const char* name) {
  std::string folder = environmentText(name);
  if (folder.empty() || folder.front() != '/') return {};
  if (folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace

std::string installFolderPath() {
  const std::string named = folderFromEnvironment(kInstallFolderVariable);
  return named.empty() ? "./" : named;
}

std::string installedFilePath(const std::string& relativePath) {
  const std::string named = folderFromEnvironment(kInstallFolderVariable);
  return named.empty() ? relativePath : named + relativePath;
}

std::string workFolderPath() {
  const std::string named = folderFromEnvironment(kProgramFolderVariable);
  return named.empty() ? installFolderPath() : named;
}

}  // namespace platform
