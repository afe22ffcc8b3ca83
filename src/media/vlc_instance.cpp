#include "media/vlc_instance.h"

#include <iterator>

#include <vlc/vlc.h>

#include "core/log.h"

VlcInstance::~VlcInstance() {
  if (libvlc_instance_t* instance = instance_.exchange(nullptr)) libvlc_release(instance);
}

libvlc_instance_t* VlcInstance::get() {
  if (libvlc_instance_t* instance = instance_.load()) return instance;
  std::lock_guard lock(mutex_);
  if (libvlc_instance_t* instance = instance_.load()) return instance;
  const char* args[] = {"--aout=adummy", "--quiet", "--no-video-title-show",
                        // Four decoding threads: every frame thread holds
                        // pictures of its own (libVLC's default, one per
                        // core and one more, cost a 1080p film 24 MiB more
                        // and a 2160p one far more), and four decode a
                        // 2160p HEVC picture well inside its frame period.
                        "--avcodec-threads=4"};
  libvlc_instance_t* instance = libvlc_new(static_cast<int>(std::size(args)), args);
  if (instance == nullptr) writeLog("libVLC could not be initialised");
  instance_.store(instance);
  return instance;
}
