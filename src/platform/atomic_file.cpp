#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>

#include "platform/paths.h"

namespace platform {
namespace {

bool writeAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t wrote = write(fd, text.data() + done, text.size() - done);
    // An interrupted call is repeated; after a short write, say 4 of 10 bytes, the next one
    // continues at offset 4.
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

// The mode a newly created file gets: 0666 less the umask, read without
// changing it (umask() itself is not thread-safe).
mode_t newFileMode() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) {
      // The field is octal: 0022 gives 0666 & ~0022 = 0644.
      return static_cast<mode_t>(0666 & ~std::stoul(line.substr(6), nullptr, 8));
    }
  }
  return 0644;
}

}  // namespace

bool replaceFileAtomically(const std::string& path, const std::string& text, bool ownerOnly) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  if (base.empty()) return false;
  std::string temporary = (folder == "." ? std::string() : folder) + "." + base + ".tmp-XXXXXX";
  // mkostemp makes the file with mode 0600, so a private file is never
  // readable by others, not even before its mode is set.
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return false;

  struct stat old;
  mode_t mode = newFileMode();
  if (ownerOnly) {
    mode = 0600;
  } else if (stat(path.c_str(), &old) == 0) {
    mode = old.st_mode & 07777;
  }
  bool ok = fchmod(fd, mode) == 0 && writeAll(fd, text) && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  ok = ok && std::rename(temporary.c_str(), path.c_str()) == 0;
  if (!ok) {
    unlink(temporary.c_str());
    return false;
  }
  // Make the rename itself durable; the new content is in place either way.
  const int folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd >= 0) {
    fsync(folderFd);
    close(folderFd);
  }
  return true;
}

}  // namespace platform
