#include "web/renderers_document.h"

#include <cstring>

#include "control/offscreen_browser.h"
#include "control/switcher.h"
#include "core/output_reasons.h"
#include "core/settings.h"
#include "core/json_text.h"
#include "core/shell_message.h"
#include "dlna/renderer_list.h"
#include "dlna/renderer_transport.h"
#include "media/canvas.h"
#include "media/capture_input.h"
#include "media/frame_store.h"
#include "media/player_source.h"
#include "platform/desktop.h"
#include "web/cache_policy.h"
#include "web/switcher_access.h"

namespace {

constexpr int kLiveOutput = 1;
constexpr int kRecordingOutput = 0;

const char* channelText(int channel) {
  switch (channel) {
    case CHANNEL_PLAYER: return "player";
    case CHANNEL_WEB: return "web";
    case CHANNEL_BLACK: return "black";
    default: return "other";
  }
}

std::string text(const std::string& name, const std::string& value) {
  return "\"" + name + "\":\"" + jsonEscaped(value) + "\"";
}

std::string flag(const std::string& name, bool value) {
  return "\"" + name + "\":" + (value ? "true" : "false");
}

std::string number(const std::string& name, int64_t value) {
  return "\"" + name + "\":" + std::to_string(value);
}

RenderersStatus::Output outputStatus(Output& live) {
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
  return status;
}

}  // namespace

RenderersStatus currentRenderersStatus() {
  RenderersStatus status;
  const std::vector<RendererTransport> transports = rendererTransports();
  for (ListedRenderer& listed : listedRenderers()) {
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
      renderer.gone = transport.gone;
    }
    status.renderers.push_back(std::move(renderer));
  }

  Switcher& switcher = webSwitcher();
  for (RenderersStatus::Renderer& renderer : status.renderers)
    renderer.output = switcher.outputOf(renderer.id);
  for (int number = kLiveOutput; number < Engine::kOutputs; ++number)
    status.outputs.push_back(outputStatus(switcher.engine().output(number)));
  status.output = status.outputs.front();

  status.player.exists = playerSource().instance.load() != nullptr;
  if (status.player.exists) {
    status.player.state = stateText(SOURCE_PLAYER);
    status.player.kind = mediaKindText(SOURCE_PLAYER);
  }
  status.player.local = mediaIsLocal(SOURCE_PLAYER);
  status.player.pictures = sourceStarted(SOURCE_PLAYER);
  const PlayerProgress progress = playerProgress();
  status.player.startPending = progress.startPending;
  status.player.startFailed = progress.startFailed;
  status.player.timeMs = progress.timeMs;
  status.player.lengthMs = progress.lengthMs;

  status.web.browser = externalBrowserWindow() != 0;
  status.web.installed = offscreenBrowserInstalled();
  status.web.controller = glenvixRunsWithAddress();
  status.web.pictures = sourceStarted(SOURCE_WEB);
  status.desktop = platform::isDesktop();
  return status;
}

RendererWords rendererWords(const RenderersStatus& status,
                            const RenderersStatus::Renderer& renderer) {
  // The output it streams from, else the one it was launched on last.
  const std::size_t own = static_cast<std::size_t>(renderer.output);
  const RenderersStatus::Output* found =
      own >= 1 && own <= status.outputs.size() ? &status.outputs[own - 1] : nullptr;
  for (const RenderersStatus::Output& candidate : status.outputs) {
    if (!found && !renderer.id.empty() && candidate.rendererId == renderer.id) found = &candidate;
  }
  if (!found && !renderer.id.empty() && renderer.id == status.output.rendererId)
    found = &status.output;
  if (!found) return {"idle", ""};
  const RenderersStatus::Output& output = *found;
  if (!output.started) return {renderer.watched ? "stopped" : "idle", ""};
  if (renderer.gone) return {"gone", "The TV went away"};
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
        number("msSincePlay", renderer.msSincePlay) + "," + text("refusal", renderer.refusal) +
        "," + number("output", renderer.output);
    const RendererWords words = rendererWords(status, renderer);
    document += "," + text("state", words.state) + "," + text("reason", words.reason) + "}";
  }
  const RenderersStatus::Output& output = status.output;
  document += "],\"output\":{" + text("renderer", output.rendererId) + "," +
              flag("started", output.started) + "," +
              flag("rendererPlaying", output.rendererPlaying) + "," +
              text("channel", output.channel) + "," + flag("intro", output.intro) + "," +
              text("queued", output.queuedType) + "," +
              flag("waitingForTv", output.waitingForTv) + "," + flag("tvRead", output.tvRead) +
              "," + flag("tvStartTimedOut", output.tvStartTimedOut) + "," +
              flag("playAfterIntro", output.playAfterIntro) + "}";
  const RenderersStatus::Player& player = status.player;
  document += ",\"player\":{" + flag("exists", player.exists) + "," + text("state", player.state) +
              "," + text("kind", player.kind) + "," + flag("local", player.local) + "," +
              flag("pictures", player.pictures) + "," + flag("startPending", player.startPending) +
              "," + flag("startFailed", player.startFailed) + "," +
              number("timeMs", player.timeMs) + "," + number("lengthMs", player.lengthMs) + "}";
  document += ",\"web\":{" + flag("browser", status.web.browser) + "," +
              flag("installed", status.web.installed) + "," +
              flag("controller", status.web.controller) + "," +
              flag("pictures", status.web.pictures) + "}";
  document += ",\"pc\":{" + flag("desktop", status.desktop) + "}}";
  return document;
}

void buildRenderersDocument(HttpRequest& request) {
  request.answer = renderersDocumentText(currentRenderersStatus());
  request.contentType = "application/json";
  request.extraHeader = kNoCacheHeader;
}
