#include "web/renderers_document.h"

#include <cmath>
#include <cstring>

#include "control/offscreen_browser.h"
#include "control/switcher.h"
#include "core/json_text.h"
#include "core/output_reasons.h"
#include "core/settings.h"
#include "core/shell_message.h"
#include "dlna/dlna.h"
#include "media/audio_sync_ring.h"
#include "media/canvas.h"
#include "media/media_sources.h"
#include "platform/desktop.h"
#include "web/cache_policy.h"

namespace {

constexpr int kLiveOutput = 1;
constexpr int kSecondOutput = 2;
constexpr int kRecordingOutput = 0;
constexpr const char* kWentAwayAndCameBack = "The TV went away and came back";

// These words are part of the document's format; a channel without a word of its own is reported
// as "other" rather than left out.
const char* channelText(int channel) {
  switch (channel) {
    case CHANNEL_PLAYER: return "player";
    case CHANNEL_WEB: return "web";
    case CHANNEL_BLACK: return "black";
    default: return "other";
  }
}

// Only the value is escaped, so the name must be a plain word that needs no escaping. The result
// has no comma; the caller places those.
std::string text(const std::string& name, const std::string& value) {
  return "\"" + name + "\":\"" + jsonEscaped(value) + "\"";
}

std::string flag(const std::string& name, bool value) {
  return "\"" + name + "\":" + (value ? "true" : "false");
}

std::string number(const std::string& name, int64_t value) {
  return "\"" + name + "\":" + std::to_string(value);
}

std::string tileObject(const PlayedTile& tile) {
  return "\"tile\":{" + text("title", tile.title) + "," + text("image", tile.image) + "," +
         text("kind", tile.kind) + "," + text("media", tile.media) + "," +
         "\"launch\":" + std::to_string(tile.launch) + "}";
}

RenderersStatus::Output outputStatus(Switcher& switcher, Output& live) {
  RenderersStatus::Output status;
  status.rendererId = live.rendererId();
  status.started = live.started();
  status.rendererPlaying = live.rendererPlaying();
  status.channel = channelText(live.channel());
  status.intro = live.active.load();
  const QueuedRequest queued = live.queued();
  if (queued.pending) status.queuedType = queued.type;
  const TvStartStatus tvStart = live.tvStartStatus();
  status.waitingForTv = tvStart.waiting;
  status.tvRead = tvStart.read;
  status.tvStartTimedOut = tvStart.timedOut;
  status.playAfterIntro = currentSettings().playAfterIntro;
  status.reason = outputReason(live.number());
  // The recording follows output 1.
  if (live.number() == kLiveOutput) status.recordingReason = outputReason(kRecordingOutput);
  if (switcher.media().playerExists()) {
    Player& player = switcher.media().playerOfOutput(live.number());
    status.playerState = player.stateText();
    status.volume = static_cast<int>(std::lround(player.sound().volume() * 100.0f));
  }
  status.tile = live.playedTile();
  return status;
}

// Live output NUMBER's status in STATUS; null for any other number.
const RenderersStatus::Output* outputNumbered(const RenderersStatus& status, int number) {
  if (number == kLiveOutput) return &status.output;
  if (number == kSecondOutput) return &status.secondOutput;
  return nullptr;
}

// The output RENDERER streams from: the one it was launched on last, else
// the one whose TVs it is among; null when none.
const RenderersStatus::Output* streamedOutput(const RenderersStatus& status,
                                              const RenderersStatus::Renderer& renderer) {
  if (renderer.id.empty()) return nullptr;
  if (renderer.id == status.output.rendererId) return &status.output;
  if (renderer.id == status.secondOutput.rendererId) return &status.secondOutput;
  return outputNumbered(status, renderer.output);
}

}  // namespace

RenderersStatus currentRenderersStatus(Switcher& switcher) {
  RenderersStatus status;
  const Dlna* dlna = switcher.engine().dlna();
  const std::vector<RendererTransport> transports =
      dlna ? dlna->rendererTransports() : std::vector<RendererTransport>{};
  for (ListedRenderer& listed : dlna ? dlna->listedRenderers() : std::vector<ListedRenderer>{}) {
    RenderersStatus::Renderer renderer;
    renderer.id = std::move(listed.id);
    renderer.name = std::move(listed.name);
    for (const RendererTransport& transport : transports) {
      if (transport.uuid != renderer.id) continue;
      renderer.watched = true;
      renderer.transportState = transport.state;
      renderer.fromEvents = transport.fromEvents;
      renderer.playedSincePlay = transport.playedSincePlay;
      renderer.msSincePlay = transport.msSincePlay;
      renderer.refusal = transport.refusal;
      renderer.refusalCode = transport.refusalCode;
      renderer.failure = transport.failure;
      renderer.gone = transport.gone;
      renderer.output = transport.output;
    }
    status.renderers.push_back(std::move(renderer));
  }

  // The output a renderer streams from: the one whose TVs it is among.
  for (RenderersStatus::Renderer& renderer : status.renderers) {
    const int own = switcher.outputOf(renderer.id);
    renderer.output = own > 0 ? own : -1;
    renderer.toldToPlay = own > 0 && switcher.engine().output(own).rendererPlaying(renderer.id);
  }
  status.output = outputStatus(switcher, switcher.engine().output(kLiveOutput));
  status.secondOutput = outputStatus(switcher, switcher.engine().output(kSecondOutput));

  MediaSources& media = switcher.media();
  Player& player = media.player(0);
  status.player.exists = media.playerExists();
  if (status.player.exists) {
    status.player.state = player.stateText();
    status.player.kind = player.mediaKindText();
  }
  status.player.local = player.mediaIsLocal();
  status.player.pictures = media.frameStore().sourceStarted(player.source());
  const PlayerProgress progress = player.progress();
  status.player.startPending = progress.startPending;
  status.player.startFailed = progress.startFailed;
  status.player.failure = progress.failure;
  status.player.timeMs = progress.timeMs;
  status.player.lengthMs = progress.lengthMs;
  status.player.seekable = progress.seekable;
  status.player.canPause = progress.canPause;
  status.player.resumedFromMs = progress.resumedFromMs;
  status.player.volume = progress.volumePercent;
  status.player.tracks = player.trackChoice();

  status.web.browser = externalBrowserWindow() != 0;
  status.web.installed = OffscreenBrowser::installed();
  status.web.controller = media.capture().glenvixRunsWithAddress();
  status.web.pictures = media.frameStore().sourceStarted(SOURCE_WEB);
  status.desktop = platform::isDesktop();
  return status;
}

RendererWords rendererWords(const RenderersStatus& status,
                            const RenderersStatus::Renderer& renderer) {
  const RenderersStatus::Output* found = streamedOutput(status, renderer);
  if (!found) return {"idle", ""};
  const RenderersStatus::Output& output = *found;
  if (!output.started) return {renderer.watched ? "stopped" : "idle", ""};
  if (renderer.gone) return {"gone", "The TV went away"};
  if (renderer.toldToPlay && !renderer.watched) return {"stopped", kWentAwayAndCameBack};
  if (!renderer.failure.empty()) return {"failed", renderer.failure};
  if (!renderer.refusal.empty()) {
    return {"failed", renderer.refusalCode > 0 ? "The TV refused the stream (SOAP " +
                                                     std::to_string(renderer.refusalCode) + ")"
                                               : "The TV refused the stream"};
  }
  const std::string& transport = renderer.transportState;
  // Not started: no read within the start timeout, and not a PLAYING since
  // it was told to play either.
  if (output.tvStartTimedOut && !output.tvRead && !renderer.playedSincePlay)
    return {"failed", "The TV has not started"};
  const std::string reason = !output.reason.empty() ? output.reason : output.recordingReason;
  if (transport == "PAUSED_PLAYBACK") return {"paused", reason};
  if ((transport == "STOPPED" || transport == "NO_MEDIA_PRESENT") && renderer.playedSincePlay)
    return {"stopped", reason};
  // Playing once the TV says so and reads its stream (or, past the start
  // timeout, says so at least).
  if (output.rendererPlaying && transport == "PLAYING" &&
      (output.tvRead || output.tvStartTimedOut))
    return {"playing", reason};
  return {"starting", reason};
}

std::string renderersDocumentText(const RenderersStatus& status) {
  std::string document = "{\"renderers\":[";
  bool first = true;
  for (const RenderersStatus::Renderer& renderer : status.renderers) {
    if (!first) document += ",";
    first = false;
    const char* via = renderer.transportState.empty() ? ""
                      : renderer.fromEvents           ? "events"
                                                      : "polling";
    document +=
        "{" + text("idx", renderer.id) + "," + text("label", renderer.name) + "," +
        flag("watched", renderer.watched) + "," + text("transportState", renderer.transportState) +
        "," + text("via", via) + "," + flag("playedSincePlay", renderer.playedSincePlay) + "," +
        number("msSincePlay", renderer.msSincePlay) + "," + text("refusal", renderer.refusal);
    const RenderersStatus::Output* played = outputNumbered(status, renderer.output);
    const bool playerFeeds = played && played->channel == "player";
    document += "," + number("output", played ? renderer.output : -1) + "," +
                text("channel", played ? played->channel : "") + "," +
                text("playerState", playerFeeds ? played->playerState : "");
    const RendererWords words = rendererWords(status, renderer);
    document += "," + text("state", words.state) + "," + text("reason", words.reason) + "," +
                tileObject(played ? played->tile : PlayedTile{}) + "}";
  }
  const RenderersStatus::Output& output = status.output;
  document += "],\"output\":{" + text("renderer", output.rendererId) + "," +
              flag("started", output.started) + "," +
              flag("rendererPlaying", output.rendererPlaying) + "," +
              text("channel", output.channel) + "," + flag("intro", output.intro) + "," +
              text("queued", output.queuedType) + "," +
              flag("waitingForTv", output.waitingForTv) + "," + flag("tvRead", output.tvRead) +
              "," + flag("tvStartTimedOut", output.tvStartTimedOut) + "," +
              flag("playAfterIntro", output.playAfterIntro) + "," + tileObject(output.tile) +
              "," + number("volume", output.volume) + "}";
  const RenderersStatus::Player& player = status.player;
  document += ",\"player\":{" + flag("exists", player.exists) + "," + text("state", player.state) +
              "," + text("kind", player.kind) + "," + flag("local", player.local) + "," +
              flag("pictures", player.pictures) + "," + flag("startPending", player.startPending) +
              "," + flag("startFailed", player.startFailed) + "," +
              text("failure", player.failure) + "," + number("timeMs", player.timeMs) + "," +
              number("lengthMs", player.lengthMs) + "," + flag("seekable", player.seekable) + "," +
              flag("canPause", player.canPause) + "," +
              number("resumedFromMs", player.resumedFromMs) + "," +
              number("volume", player.volume) + "," + trackChoiceFields(player.tracks) + "}";
  document += ",\"web\":{" + flag("browser", status.web.browser) + "," +
              flag("installed", status.web.installed) + "," +
              flag("controller", status.web.controller) + "," +
              flag("pictures", status.web.pictures) + "}";
  document += ",\"pc\":{" + flag("desktop", status.desktop) + "}}";
  return document;
}

void buildRenderersDocument(Switcher& switcher, HttpRequest& request) {
  request.answer = renderersDocumentText(currentRenderersStatus(switcher));
  request.contentType = "application/json";
  request.extraHeader = kNoCacheHeader;
}
