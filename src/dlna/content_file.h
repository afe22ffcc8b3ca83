#pragma once
#include <cstdint>
#include <optional>
#include <string>

// A file of the content directory, opened for serving its address.
class ContentFile {
 public:
  ContentFile(int fd, int64_t size, std::string path);
  ContentFile(ContentFile&& other) noexcept;
  ContentFile& operator=(ContentFile&&) = delete;
  ContentFile(const ContentFile&) = delete;
  ~ContentFile();

  int fd() const { return fd_; }
  int64_t size() const { return size_; }
  const std::string& path() const { return path_; }  // as the directory names it
  // Hands the descriptor over; the object no longer closes it.
  int release();

 private:
  int fd_;
  int64_t size_;
  std::string path_;
};

// Opens the regular file that REQUESTPATH (a decoded address path: the file
// prefix, then the path below FILEROOT) names. None when the path is not
// such a path, has a ".." component, leads outside FILEROOT through a
// symbolic link, or names no regular file that can be read.
std::optional<ContentFile> openContentFile(const std::string& fileRoot,
                                           const std::string& requestPath);
