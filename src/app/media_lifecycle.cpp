#include "app/media_lifecycle.h"

#include <atomic>

#include <vlc/vlc.h>

#include "control/switcher.h"
#include "media/capture_input.h"
#include "media/frame_store.h"
#include "media/player_source.h"

namespace {

// The player's end handler is a plain function: it reaches the switcher the
// application built through this, from creation to release.
std::atomic<Switcher*> endedSwitcher{nullptr};

void mediaEnded(int output) {
  if (Switcher* switcher = endedSwitcher.load()) switcher->mediaEnded(output);
}

}  // namespace

void createPlayerSource(Switcher& switcher) {
  PlayerSource& player = playerSource();
  player.mediaPlayer.store(nullptr);
  player.listPlayer.store(nullptr);
  endedSwitcher.store(&switcher);
  setMediaEndedHandler(&mediaEnded);
}

void createCaptureSinkWindows() { createCaptureSinks(); }

void releaseMediaSources() {
  stopPlayer(SOURCE_PLAYER);
  setMediaEndedHandler(nullptr);
  endedSwitcher.store(nullptr);
  destroyCaptureSinks();
  libvlc_instance_t* instance = playerSource().instance.exchange(nullptr);
  if (instance != nullptr) libvlc_release(instance);
  releaseFrameStore();
}
