#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "control/output.h"
#include "media/track_choice.h"
#include "web/http_request.h"

class Switcher;

// "/renderers.json": what the TVs themselves report (each watched
// renderer's AVTransport TransportState) beside what the interface needs to
// tell what the TV shows: the live output and its renderer, the player, the
// web capture and whether the PC has a desktop. "/devices.json" stays as it
// is; this document adds to it.
//
// Each renderer carries one state word and a reason text, the one place
// these words come from (rendererWords): "idle", "starting", "playing",
// "paused", "stopped", "gone" or "failed", and for instance "The TV went
// away", "The TV has not started", "The TV refused the stream (SOAP 701)"
// or what an output's failure store holds. Each renderer also names the
// output it plays ("output": 1 or 2, -1 for none), that output's channel
// ("channel") and, when the player feeds it, the player's state
// ("playerState") and what the last launch on it named ("tile": title,
// image, kind, media and its launch number, empty and 0 when nothing
// plays); the top-level "output" stays output 1's and names its tile too.
// A TV that its output counts as playing but that is not watched any more
// (it left the network and came back, and was not told to play since) is
// "stopped", "The TV went away and came back".
void buildRenderersDocument(Switcher& switcher, HttpRequest& request);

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
    int refusalCode = 0;
    std::string failure;  // why its last play failed ("The TV did not answer")
    bool gone = false;  // its stream connection is gone and it answers nothing
    int output = -1;    // the live output it streams from (1 or 2); -1: none
    bool toldToPlay = false;  // its output counts it playing (it accepted Play)
  };
  struct Output {
    std::string rendererId;
    bool started = false;
    bool rendererPlaying = false;  // Play has been sent to the renderer
    std::string channel;           // "player", "web", "black" or "other"
    bool intro = false;
    std::string queuedType;  // the tile type waiting behind the intro
    bool waitingForTv = false;     // the test card shows until the TV reads
    bool tvRead = false;           // the TV has read its stream since Play
    bool tvStartTimedOut = false;  // it did not within the start timeout
    bool playAfterIntro = false;   // the old order: Play after the intro
    std::string reason;            // the live output's failure, if any
    std::string recordingReason;   // the recording's (it follows this TV)
    std::string playerState;       // its own player's state text
    PlayedTile tile;               // what the last launch on it named
    int volume = 100;              // its sound's volume (a film's or a page's), percent
  };
  struct Player {
    bool exists = false;
    std::string state = "NothingSpecial";
    std::string kind = "None";
    bool local = true;
    bool pictures = false;  // a picture or sound block of the media arrived
    bool startPending = false;
    bool startFailed = false;
    std::string failure;  // why the start failed, as a word ("" when not known)
    int64_t timeMs = 0;
    int64_t lengthMs = 0;
    bool seekable = false;  // not a live stream: winding and the seek bar work
    bool canPause = false;
    int64_t resumedFromMs = 0;  // this start continued where it stopped
    int volume = 100;           // percent
    TrackChoice tracks;
  };
  struct Web {
    bool browser = false;     // the off-screen browser's window exists
    bool installed = false;   // it can be started (Morvext does so for a web tile)
    bool controller = false;  // the web-capture controller runs
    bool pictures = false;    // captured pictures arrive
  };
  std::vector<Renderer> renderers;
  Output output;        // output 1: the top-level fields the interface reads
  Output secondOutput;  // output 2, the second TV's
  Player player;
  Web web;
  bool desktop = false;
};

RenderersStatus currentRenderersStatus(Switcher& switcher);

// RENDERER's state word and reason text in STATUS.
struct RendererWords {
  std::string state;
  std::string reason;
};
RendererWords rendererWords(const RenderersStatus& status,
                            const RenderersStatus::Renderer& renderer);
std::string renderersDocumentText(const RenderersStatus& status);
