#include "dlna/content_file.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "dlna/content_directory.h"

namespace {

std::optional<std::string> realPath(const std::string& path) {
  char resolved[PATH_MAX];
  if (!::realpath(path.c_str(), resolved)) return std::nullopt;
  return std::string(resolved);
}

}  // namespace

ContentFile::ContentFile(int fd, int64_t size, std::string path)
    : fd_(fd), size_(size), path_(std::move(path)) {}

ContentFile::ContentFile(ContentFile&& other) noexcept
    : fd_(other.release()), size_(other.size_), path_(std::move(other.path_)) {}

ContentFile::~ContentFile() {
  if (fd_ >= 0) ::close(fd_);
}

int ContentFile::release() { return std::exchange(fd_, -1); }

std::optional<ContentFile> openContentFile(const std::string& fileRoot,
                                           const std::string& requestPath) {
  const std::string prefix = kContentFilePathPrefix;
  if (requestPath.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  // The part below the root, with its separator: the directory's object id
  // without its "0".
  const auto path = objectIdToPath(fileRoot, "0" + requestPath.substr(prefix.size() - 1));
  if (!path) return std::nullopt;
  const auto root = realPath(fileRoot);
  if (!root) return std::nullopt;
  // Not blocking on a FIFO; whatever was opened is checked for what it is
  // and where it really lies, so a link swapped in meanwhile cannot lead out.
  const int fd = ::open(path->c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  ContentFile file(fd, 0, *path);
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  const auto opened = realPath("/proc/self/fd/" + std::to_string(fd));
  if (!opened || opened->compare(0, root->size() + 1, *root + "/") != 0) return std::nullopt;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return ContentFile(file.release(), static_cast<int64_t>(info.st_size), *path);
}
