#include "web/launch_command.h"

#include <mutex>
#include <string_view>
#include <vector>

#include "content/media_id_registry.h"
#include "control/offscreen_browser.h"
#include "control/switcher.h"
#include "control/web_content_address.h"
#include "core/settings.h"
#include "dlna/dlna.h"
#include "dlna/renderer_transport.h"
#include "web/launched_tile.h"
#include "web/structured_command.h"

namespace {

constexpr std::size_t kMaxFieldText = 1023;

enum class Flow { Continue, Stop, Failed, UnknownRenderer, Refused };

// One launch's fields applied in turn: the settings they change, and why
// the switcher refused a play (Flow::Refused).
struct Launch {
  Switcher& switcher;
  LaunchSettings& settings;
  std::string refusal;
};

// The output a launch on the TV RENDERERID plays on: the one it streams
// from already, else the first live output that does not stream, else
// output 1.
int outputForLaunch(Switcher& switcher, const std::string& rendererId) {
  if (const int output = switcher.outputOf(rendererId); output != 0) return output;
  for (int output = 1; output < Engine::kOutputs; ++output) {
    if (!switcher.engine().output(output).started()) return output;
  }
  return 1;
}

// The renderer was told to play its output and shows nothing of it: a
// launch on it must start over, or the TV would never be told to play again.
bool rendererStoppedByItself(Switcher& switcher, const std::string& id) {
  const int output = switcher.outputOf(id);
  if (output == 0 || !switcher.engine().output(output).rendererPlaying(id)) return false;
  const Dlna* dlna = switcher.engine().dlna();
  if (!dlna) return false;
  const int64_t startLimitMs = int64_t{currentSettings().tvStartTimeoutS} * 1000;
  for (const RendererTransport& transport : dlna->rendererTransports()) {
    if (transport.uuid == id) return rendererShowsNothing(&transport, startLimitMs);
  }
  return rendererShowsNothing(nullptr, startLimitMs);
}

// Plays on, or stops, the renderer a "playon" field names ("playon ID" or
// "playon STOP_ID"); one that names no listed renderer changes nothing.
Flow matchDevice(Launch& launch, const std::string& text) {
  Switcher& switcher = launch.switcher;
  LaunchSettings& settings = launch.settings;
  const std::string target = text.substr(std::string_view("playon ").size());
  const Dlna* dlna = switcher.engine().dlna();
  for (const ListedRenderer& renderer :
       dlna ? dlna->listedRenderers() : std::vector<ListedRenderer>{}) {
    const std::string& id = renderer.id;
    if (target == "STOP_" + id) {
      const int output = switcher.outputOf(id);
      switcher.stopTv(output != 0 ? output : 1, id);
      return Flow::Stop;
    }
    if (target == id) {
      const int output = outputForLaunch(switcher, id);
      const bool restart = !(switcher.engine().output(output).started() &&
                             switcher.engine().output(output).hasRenderer(id)) ||
                           rendererStoppedByItself(switcher, id);
      settings.currentDeviceId = id;
      // Turns a local-media id into its path, in the settings themselves.
      if (!resolveMediaParams(settings.command, settings.params)) return Flow::Failed;
      // The browsers show web pages only.
      if ((settings.command == "CHROME" || settings.command == "EXTCHROME") &&
          !webPageAddress(settings.params))
        return Flow::Failed;
      switcher.engine().browser().forgetPageCrashes();
      const CommandResult played =
          switcher.play(output, id, settings.command, settings.program, settings.params, restart,
                        launchedTile(settings.command, settings.program, settings.params,
                                     settings.name));
      if (!played.ok) {
        launch.refusal = played.reason;
        return Flow::Refused;
      }
      return Flow::Stop;
    }
  }
  // A TV that left the network while the live output streams to it can
  // still be stopped: the output stops, there is no renderer to tell.
  if (target.starts_with("STOP_")) {
    const std::string id = target.substr(5);
    if (const int output = switcher.outputOf(id); output != 0) {
      switcher.stopTv(output, id);
      return Flow::Stop;
    }
  }
  return Flow::UnknownRenderer;
}

Flow applyField(Launch& launch, const std::string& text) {
  LaunchSettings& settings = launch.settings;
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
    return matchDevice(launch, text);
  }
  return Flow::Continue;
}

}  // namespace

bool rendererShowsNothing(const RendererTransport* transport, int64_t startLimitMs) {
  if (!transport || transport->gone) return true;
  if (transport->state != "STOPPED" && transport->state != "NO_MEDIA_PRESENT") return false;
  return transport->playedSincePlay || transport->msSincePlay >= startLimitMs;
}

CommandAnswer LaunchCommands::run(Switcher& switcher, const std::string& commandText) {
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
  std::string refused;
  {
    std::lock_guard lock(mutex_);
    const LaunchSettings before = settings_;
    Launch launch{switcher, settings_, {}};
    for (const std::string& text : texts) {
      flow = applyField(launch, text);
      if (flow != Flow::Continue) break;
    }
    if (flow == Flow::UnknownRenderer) settings_ = before;
    refused = launch.refusal;
  }
  // The tile's media id is not known (any more): nothing can play.
  if (flow == Flow::Failed) return refuseCommand(commandText, "Error in Command:");
  // A TV that is not (or no longer) on the list: nothing was played, and the
  // interface shows the refusal instead of waiting for a picture.
  if (flow == Flow::UnknownRenderer) return refuseCommand(commandText, "Error unknown TV:");
  // The switcher said no (one web page at a time, an output that could not
  // start): the reason, which the interface shows.
  if (flow == Flow::Refused) return plainAnswer("FAIL: " + refused);
  return plainAnswer("OK");
}

LaunchSettings LaunchCommands::settings() const {
  std::lock_guard lock(mutex_);
  return settings_;
}

void LaunchCommands::reset() {
  std::lock_guard lock(mutex_);
  settings_ = LaunchSettings{};
}
