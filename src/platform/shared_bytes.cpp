/*
 * Keeps a growable byte buffer in a sealed memfd mapping. Descriptor, mapping and capacity belong
 * together: a resize beyond the capacity replaces all three, a move hands them over and leaves the
 * source empty, and release gives them up. Pointers and descriptors fetched before such a resize
 * must be fetched again.
 */
#include "platform/shared_bytes.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <utility>

namespace platform {
namespace {

constexpr std::size_t kPageBytes = 4096;

// Rounds up to full pages: 1 and 4096 give 4096, 4097 gives 8192.
std::size_t wholePages(std::size_t size) { return (size + kPageBytes - 1) / kPageBytes * kPageBytes; }

}  // namespace

SharedBytes::~SharedBytes() { release(); }

SharedBytes::SharedBytes(SharedBytes&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      bytes_(std::exchange(other.bytes_, nullptr)),
      capacity_(std::exchange(other.capacity_, 0)),
      size_(std::exchange(other.size_, 0)) {}

SharedBytes& SharedBytes::operator=(SharedBytes&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = std::exchange(other.fd_, -1);
    bytes_ = std::exchange(other.bytes_, nullptr);
    capacity_ = std::exchange(other.capacity_, 0);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

void SharedBytes::release() {
  if (bytes_) munmap(bytes_, capacity_);
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  bytes_ = nullptr;
  capacity_ = 0;
  size_ = 0;
}

bool SharedBytes::resize(std::size_t size) {
  // Within the capacity only the size changes, so going from 100 to 10 to 50 bytes brings the old
  // bytes 10 to 49 back.
  if (size <= capacity_) {
    size_ = size;
    return true;
  }
  // A new memory of the size: the old one may still be mapped by a reader
  // that was handed it, and it can never shrink.
  const std::size_t capacity = wholePages(size);
  const int fd = memfd_create("morvext-copydata", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return false;
  void* mapped = MAP_FAILED;
  // The length must be set first, since the grow seal forbids changing it afterwards.
  if (ftruncate(fd, static_cast<off_t>(capacity)) == 0 &&
      fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) == 0) {
    mapped = mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  }
  if (mapped == MAP_FAILED) {
    close(fd);
    return false;
  }
  auto* bytes = static_cast<uint8_t*>(mapped);
  // The old mapping is released only after this copy.
  if (size_ > 0) std::memcpy(bytes, bytes_, size_);
  release();
  fd_ = fd;
  bytes_ = bytes;
  capacity_ = capacity;
  size_ = size;
  return true;
}

}  // namespace platform
