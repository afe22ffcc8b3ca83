#pragma once
#include <cstddef>
#include <cstdint>

// A byte buffer in memory that another program of this user can map: large
// copy-data messages (captured pictures) are built in it and handed over by
// passing the memory, not by copying it through a socket.
namespace platform {

class SharedBytes {
 public:
  SharedBytes() = default;
  ~SharedBytes();
  SharedBytes(SharedBytes&& other) noexcept;
  SharedBytes& operator=(SharedBytes&& other) noexcept;
  SharedBytes(const SharedBytes&) = delete;
  SharedBytes& operator=(const SharedBytes&) = delete;

  // SIZE bytes from now on. Bytes up to the old size keep their values; new
  // ones are zero only when the buffer grew past what it ever held. False
  // (and the buffer unchanged) when no shared memory could be had.
  bool resize(std::size_t size);
  uint8_t* data() { return bytes_; }
  const uint8_t* data() const { return bytes_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // The memory's descriptor (sealed against shrinking, so a reader's mapping
  // stays valid); -1 while nothing was ever held.
  int descriptor() const { return fd_; }

 private:
  void release();
  int fd_ = -1;
  uint8_t* bytes_ = nullptr;
  std::size_t capacity_ = 0;
  std::size_t size_ = 0;
};

}  // namespace platform
