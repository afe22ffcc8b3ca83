/*
 * Turns the transport states a renderer reports into pause and play requests for the player behind
 * output 1. A flag remembers that the pause came from the TV, so PLAYING resumes nothing else.
 */
#include "control/tv_remote.h"

#include <atomic>

#include "control/channels.h"
#include "control/outputs.h"
#include "media/canvas.h"
#include "media/media_sources.h"

namespace {

constexpr int kLiveOutput = 1;

std::atomic<bool> pausedByTv{false};

// A file of the user's own, not the intro and not a stream from the network.
bool playsAFile() {
  return channelOf(kLiveOutput) == CHANNEL_PLAYER && !introActive(kLiveOutput) &&
         channelMedia().player(0).mediaIsLocal() &&
         channelMedia().player(0).mediaKindText() != "Header";
}

}  // namespace

void rendererTransportChanged(const std::string& uuid, const std::string& state) {
  if (uuid.empty() || uuid != outputRendererId(kLiveOutput) || !isStarted(kLiveOutput)) return;
  if (state == "PAUSED_PLAYBACK") {
    if (!playsAFile()) return;
    pausedByTv.store(true);
    channelMedia().player(0).requestControl(CONTROL_PAUSE);
  } else if (state == "PLAYING") {
    // The exchange clears the flag even if no file plays any more, so a stale pause cannot resume
    // something later.
    if (pausedByTv.exchange(false) && playsAFile())
      channelMedia().player(0).requestControl(CONTROL_PLAY);
  }
}

bool playerPausedByTv() { return pausedByTv.load(); }

void forgetTvPause() { pausedByTv.store(false); }
