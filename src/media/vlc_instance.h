#pragma once
#include <atomic>
#include <mutex>

struct libvlc_instance_t;

// The program's one libVLC instance, made when the first player needs it and
// released when the media sources go. Pictures and sound leave through the
// stream output only: it has no sound device.
class VlcInstance {
 public:
  VlcInstance() = default;
  ~VlcInstance();
  VlcInstance(const VlcInstance&) = delete;
  VlcInstance& operator=(const VlcInstance&) = delete;

  // The instance, made on the first call; null when libVLC cannot start.
  libvlc_instance_t* get();
  bool exists() const { return instance_.load() != nullptr; }

 private:
  std::mutex mutex_;
  std::atomic<libvlc_instance_t*> instance_{nullptr};
};
