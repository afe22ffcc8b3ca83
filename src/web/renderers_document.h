#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "web/http_request.h"

// "/renderers.json": what the TVs themselves report (each watched
// renderer's AVTransport TransportState) beside what the interface needs to
// tell what the TV shows: the live output and its renderer, the player, the
// web capture and whether the PC has a desktop. "/devices.json" stays as it
// is; this document adds to it.
void buildRenderersDocument(HttpRequest& request);

// What the document shows, read at one moment.
struct RenderersStatus {
  struct Renderer {
    std::string id;
    std::string name;
    bool watched = false;
    std::string transportState;  // empty while not known
    bool fromEvents = false;
    bool playedSincePlay = false;
    int64_t msSincePlay = -1;
    std::string refusal;
  };
  struct Output {
    std::string rendererId;
    bool started = false;
    bool rendererPlaying = false;  // Play has been sent to the renderer
    std::string channel;           // "player", "web", "black" or "other"
    bool intro = false;
    std::string queuedType;  // the tile type waiting behind the intro
  };
  struct Player {
    bool exists = false;
    std::string state = "NothingSpecial";
    std::string kind = "None";
    bool local = true;
    bool pictures = false;  // a picture or sound block of the media arrived
    bool startPending = false;
    bool startFailed = false;
    int64_t timeMs = 0;
    int64_t lengthMs = 0;
  };
  struct Web {
    bool browser = false;     // the off-screen browser's window exists
    bool installed = false;   // it can be started (Morvext does so for a web tile)
    bool controller = false;  // the web-capture controller runs
    bool pictures = false;    // captured pictures arrive
  };
  std::vector<Renderer> renderers;
  Output output;
  Player player;
  Web web;
  bool desktop = false;
};

RenderersStatus currentRenderersStatus();
std::string renderersDocumentText(const RenderersStatus& status);
