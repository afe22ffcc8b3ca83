#include "media/vlc_instance.h"

#include <vlc/vlc.h>

#include "core/log.h"

VlcInstance::~VlcInstance() {
  if (libvlc_instance_t* instance = instance_.exchange(nullptr)) libvlc_release(instance);
}

libvlc_instance_t* VlcInstance::get() {
  if (libvlc_instance_t* instance = instance_.load()) return instance;
  std::lock_guard lock(mutex_);
  if (libvlc_instance_t* instance = instance_.load()) return instance;
  const char* args[] = {"--aout=adummy", "--quiet", "--no-video-title-show"};
  libvlc_instance_t* instance = libvlc_new(3, args);
  if (instance == nullptr) writeLog("libVLC could not be initialised");
  instance_.store(instance);
  return instance;
}
