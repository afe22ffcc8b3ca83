#include "web/launch_command.h"

#include <mutex>
#include <string_view>
#include <vector>

#include "content/media_id_registry.h"
#include "control/channels.h"
#include "control/offscreen_browser.h"
#include "control/outputs.h"
#include "control/web_content_address.h"
#include "core/settings.h"
#include "dlna/dlna.h"
#include "dlna/renderer_transport.h"
#include "web/structured_command.h"

namespace {

constexpr int kLiveOutput = 1;
constexpr std::size_t kMaxFieldText = 1023;

// One launch at a time: a launch's settings and the switch it starts belong
// together, and the settings are read by the next launch.
std::mutex launchMutex;
LaunchSettings settings;

enum class Flow { Continue, Stop, Failed, UnknownRenderer };

// The renderer was told to play the live output and shows nothing of it: a
// launch on it must start over, or the TV would never be told to play again.
bool rendererStoppedByItself(const std::string& id) {
  if (!isRendererPlaying(kLiveOutput)) return false;
  const Dlna* dlna = attachedDlna();
  if (!dlna) return false;
  const int64_t startLimitMs = int64_t{currentSettings().tvStartTimeoutS} * 1000;
  for (const RendererTransport& transport : dlna->rendererTransports()) {
    if (transport.uuid == id) return rendererShowsNothing(transport, startLimitMs);
  }
  return false;
}

// Plays on, or stops, the renderer a "playon" field names ("playon ID" or
// "playon STOP_ID"); one that names no listed renderer changes nothing.
Flow matchDevice(const std::string& text) {
  const std::string target = text.substr(std::string_view("playon ").size());
  const Dlna* dlna = attachedDlna();
  for (const ListedRenderer& renderer :
       dlna ? dlna->listedRenderers() : std::vector<ListedRenderer>{}) {
    const std::string& id = renderer.id;
    if (target == "STOP_" + id) {
      stopChannel(kLiveOutput, renderer.slot);
      return Flow::Stop;
    }
    if (target == id) {
      const bool restart = !(isStarted(kLiveOutput) && id == settings.currentDeviceId) ||
                           rendererStoppedByItself(id);
      settings.currentDeviceId = id;
      // Turns a local-media id into its path, in the settings themselves.
      if (!resolveMediaParams(settings.command, settings.params)) return Flow::Failed;
      // The browsers show web pages only.
      if ((settings.command == "CHROME" || settings.command == "EXTCHROME") &&
          !webPageAddress(settings.params))
        return Flow::Failed;
      forgetPageCrashes();
      selectChannel(kLiveOutput, renderer.slot, settings.command, settings.program,
                    settings.params, settings.windowTitle, settings.name, 1, restart);
      return Flow::Stop;
    }
  }
  // A TV that left the network while the live output streams to it can
  // still be stopped: the output stops, there is no renderer to tell.
  if (target.starts_with("STOP_") && isStarted(kLiveOutput) &&
      target.substr(5) == outputRendererId(kLiveOutput)) {
    stopChannel(kLiveOutput, -1);
    return Flow::Stop;
  }
  return Flow::UnknownRenderer;
}

Flow applyField(const std::string& text) {
  const std::string_view view = text;
  const auto setText = [&](std::string_view prefix, std::string& target) {
    if (!view.starts_with(prefix)) return false;
    target = text.substr(prefix.size());
    return true;
  };
  if (view.starts_with("playaudio DS")) {
    settings.audioCaptureMode = 2;
    settings.audio16Bit = false;
  } else if (view.starts_with("playaudio CA16BIT")) {
    settings.audioCaptureMode = 4;
    settings.audio16Bit = true;
  } else if (view.starts_with("playaudio CA")) {
    settings.audioCaptureMode = 4;
    settings.audio16Bit = false;
  } else if (view.starts_with("playaudio MM")) {
    settings.audioCaptureMode = 3;
    settings.audio16Bit = false;
  } else if (view.starts_with("playvideo DX")) {
    settings.videoCaptureMode = 2;
  } else if (view.starts_with("playvideo GD")) {
    settings.videoCaptureMode = 4;
  } else if (view.starts_with("playvideo GL")) {
    settings.videoCaptureMode = 3;
  } else if (setText("playcmd ", settings.command) || setText("playparams ", settings.params) ||
             setText("playexe ", settings.program) || setText("playname ", settings.name) ||
             setText("playwintitle ", settings.windowTitle)) {
  } else if (text == "playon ipad") {
    return Flow::Stop;
  } else if (view.starts_with("playon ")) {
    return matchDevice(text);
  }
  return Flow::Continue;
}

}  // namespace

bool rendererShowsNothing(const RendererTransport& transport, int64_t startLimitMs) {
  if (transport.gone) return true;
  if (transport.state != "STOPPED" && transport.state != "NO_MEDIA_PRESENT") return false;
  return transport.playedSincePlay || transport.msSincePlay >= startLimitMs;
}

CommandAnswer launchCommand(const std::string& commandText) {
  if (commandText.size() >= kCommandBufferBytes)
    return refuseCommand(commandText, "Error in Command:");
  const std::vector<std::string> segments = commandSegments(commandText);
  if (segments.size() != 9)
    return refuseCommand(commandText, "Error incorrect number of Commands:");

  // Every field is checked before any is applied, so a refused command
  // leaves the settings as they were.
  std::vector<std::string> texts;
  for (std::size_t i = 1; i < segments.size(); ++i) {
    const CommandField field = splitField(segments[i]);
    // A value that does not fit a setting is refused rather than cut into a
    // different path or address.
    if (field.parts > 2 || field.value.size() >= LaunchSettings::kTextBytes)
      return refuseCommand(commandText, "Error in Command:");
    texts.push_back((field.name + " " + field.value).substr(0, kMaxFieldText));
  }

  Flow flow = Flow::Continue;
  {
    std::lock_guard lock(launchMutex);
    const LaunchSettings before = settings;
    for (const std::string& text : texts) {
      flow = applyField(text);
      if (flow != Flow::Continue) break;
    }
    if (flow == Flow::UnknownRenderer) settings = before;
  }
  // The tile's media id is not known (any more): nothing can play.
  if (flow == Flow::Failed) return refuseCommand(commandText, "Error in Command:");
  // A TV that is not (or no longer) on the list: nothing was played, and the
  // interface shows the refusal instead of waiting for a picture.
  if (flow == Flow::UnknownRenderer) return refuseCommand(commandText, "Error unknown TV:");
  return plainAnswer("OK");
}

LaunchSettings launchSettings() {
  std::lock_guard lock(launchMutex);
  return settings;
}

void resetLaunchSettings() {
  std::lock_guard lock(launchMutex);
  settings = LaunchSettings{};
}
