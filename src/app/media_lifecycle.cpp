/*
 * Prepares an empty player source at start and releases players, capture windows and frame buffers
 * at exit.
 */
#include "app/media_lifecycle.h"

#include <vlc/vlc.h>

#include "control/channels.h"
#include "media/capture_input.h"
#include "media/frame_store.h"
#include "media/player_source.h"

void createPlayerSource() {
  PlayerSource& player = playerSource();
  player.mediaPlayer.store(nullptr);
  player.listPlayer.store(nullptr);
  setMediaEndedHandler(&onMediaEnded);
}

void createCaptureSinkWindows() { createCaptureSinks(); }

void releaseMediaSources() {
  stopPlayer(SOURCE_PLAYER);
  destroyCaptureSinks();
  // The exchange leaves null behind, so a second call cannot release the instance twice.
  libvlc_instance_t* instance = playerSource().instance.exchange(nullptr);
  if (instance != nullptr) libvlc_release(instance);
  releaseFrameStore();
}
