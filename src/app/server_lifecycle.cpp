#include "app/server_lifecycle.h"

#include <memory>

#include "app/media_lifecycle.h"
#include "app/stream_lifecycle.h"
#include "content/vendor_sync.h"
#include "control/switcher.h"
#include "core/host_identity.h"
#include "core/log.h"
#include "core/server_context.h"
#include "core/settings.h"
#include "dlna/dlna.h"
#include "platform/clock.h"
#include "platform/desktop.h"
#include "platform/dialogs.h"
#include "platform/main_loop.h"
#include "platform/service_manager.h"
#include "platform/sound_device.h"

namespace {

constexpr const char* kFriendlyName = "Oskavel Morvext Media Center";
bool serverInitialised = false;

// The application's one DLNA, from the server's start to its end: it reads
// the engine's streams, and the engine tells the TVs through it. The
// start-up and quit paths that make and end it are free functions of the
// main thread, so it is held here.
std::unique_ptr<Dlna> dlna;

}  // namespace

bool initialiseServer(Switcher& switcher) {
  openLog();
  setEncoderDefaults();
  readStreamConfig();

  if (const auto rate = platform::defaultSoundOutputRate()) {
    serverContext().audioSampleRate = *rate;
  } else {
    platform::messageBox(
        "No Audio Device Found, Web content will have no audio & some content might not play "
        "correctly",
        "Morvext");
    serverContext().audioSampleRate = 44100;
  }

  serverContext().recordState = -1;
  serverContext().startTimeMs = wallClockMs();

  Engine& engine = switcher.engine();
  dlna = std::make_unique<Dlna>(engine, engine.failures());
  // A failed start is in the log; the interface then lists no TV.
  dlna->start(kFriendlyName, heldDlnaConfigText());
  engine.attachDlna(dlna.get());
  serverInitialised = true;
  // The interface listens (its port was bound before) and can play now.
  platform::notifyServiceReady("The interface is at http://" +
                               localAddressText(currentSettings().httpPort) + "/index.html");
  return true;
}

void reloadDlnaConfig(const std::string& configText) {
  if (dlna) dlna->reloadConfig(configText);
}

void shutdownServer(Switcher& switcher) {
  platform::notifyServiceStopping();
  if (serverInitialised) {
    // A recording still running is saved into Recordings before its output
    // is finalised; finalising first would leave it behind as tmp.ts.
    if (serverContext().recordState == 1) {
      switcher.stopAndSaveRecording();
      serverContext().recordState = 0;
    }
    finaliseRecordingOutput(switcher.engine());
  }
  platform::stopTimer();
  if (serverInitialised) {
    // The outputs tell their TVs to stop through DLNA: it goes after them.
    stopStreamEngine(switcher.engine(), switcher.media());
    if (dlna) {
      dlna->shutDown();
      switcher.engine().attachDlna(nullptr);
      dlna.reset();
    }
    releaseMediaSources(switcher.media());
  }
  closeLog();
  serverInitialised = false;
  platform::desktopShell().refreshDesktop();
}
