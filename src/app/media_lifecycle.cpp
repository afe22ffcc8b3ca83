/*
 * Connects the media sources to the web picture stream, the engine's muxers and the switcher at
 * start, and stops the players and removes their handlers at shutdown.
 */
#include "app/media_lifecycle.h"

#include "control/switcher.h"
#include "media/media_sources.h"
#include "control/engine.h"
#include "websocket/websocket_server.h"

void useMediaSourcesEverywhere(MediaSources& media, Switcher& switcher,
                               WebSocketServer& webSocket) {
  webSocket.pictures().showWebSource(&media.frameStore());
  webSocket.pictures().showCanvases(&switcher.engine());
  Engine& engine = switcher.engine();
  // The muxer gets the address of the player's sound, so the player has to outlive the muxer's use
  // of it.
  engine.recording().muxer().sound.store(&media.playerOfOutput(kRecordingOutput).sound());
  for (int output = 1; output < Engine::kOutputs; ++output)
    engine.output(output).stream()->muxer().sound.store(&media.playerOfOutput(output).sound());
  // The intro's end, and every other end, goes to the switcher for the
  // player's output.
  for (int index = 0; index < MediaSources::kPlayerCount; ++index) {
    Player& player = media.player(index);
    // Captured by value: an end is reported for the output the player had when the handler was
    // set.
    const int output = player.output();
    player.setEndedHandler([&switcher, output] { switcher.mediaEnded(output); });
  }
}

void releaseMediaSources(MediaSources& media) {
  for (int index = 0; index < MediaSources::kPlayerCount; ++index) {
    media.player(index).stop();
    // The handler refers to the switcher, which Application declares after the media and so
    // destroys first.
    media.player(index).setEndedHandler(nullptr);
  }
  media.capture().destroySinks();
}
