#include "media/media_lifecycle.h"

#include <vlc/vlc.h>

#include "media/capture_input.h"
#include "media/frame_store.h"
#include "media/player_source.h"

// loadScreensaverPictures, initFrameStore and serviceTick live with the
// channels, the frame store and the player.

void createPlayerSource() {
  PlayerSource& player = playerSource();
  player.mediaPlayer.store(nullptr);
  player.listPlayer.store(nullptr);
}

void createCaptureSinkWindows() { createCaptureSinks(); }

void releaseMediaSources() {
  stopPlayer(SOURCE_PLAYER);
  destroyCaptureSinks();
  libvlc_instance_t* instance = playerSource().instance.exchange(nullptr);
  if (instance != nullptr) libvlc_release(instance);
  releaseFrameStore();
}
