#include "app/server_lifecycle.h"

#include <memory>

#include "app/media_lifecycle.h"
#include "app/stream_lifecycle.h"
#include "content/vendor_sync.h"
#include "control/outputs.h"
#include "control/tv_reports.h"
#include "core/failure_observer.h"
#include "core/host_identity.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/server_context.h"
#include "dlna/dlna.h"
#include "media/media_sources.h"
#include "platform/clock.h"
#include "platform/desktop.h"
#include "platform/dialogs.h"
#include "platform/main_loop.h"
#include "platform/service_manager.h"
#include "platform/sound_device.h"
#include "stream/recording.h"

namespace {

constexpr const char* kFriendlyName = "Oskavel Morvext Media Center";
bool serverInitialised = false;

// The application's one DLNA and the TV reports it delivers to, from the
// server's start to its end: the start-up and quit paths that make and end
// it are free functions of the main thread, so it is held here.
struct DlnaParts {
  TvReports streams;
  Dlna dlna{streams, logOnlyFailureObserver()};
};
std::unique_ptr<DlnaParts> dlnaParts;

}  // namespace

bool initialiseServer() {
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

  allocateFrameBuffers();
  serverContext().recordState = -1;
  serverContext().startTimeMs = wallClockMs();

  dlnaParts = std::make_unique<DlnaParts>();
  // A failed start is in the log; the interface then lists no TV.
  dlnaParts->dlna.start(kFriendlyName, heldDlnaConfigText());
  attachDlna(&dlnaParts->dlna);
  serverInitialised = true;
  // The interface listens (its port was bound before) and can play now.
  platform::notifyServiceReady("The interface is at http://" +
                               localAddressText(currentSettings().httpPort) + "/index.html");
  return true;
}

void dlnaEngineStarted() {
  if (!dlnaParts) return;
  // What the TVs do reaches the switcher: a TV's first real read starts what
  // waits for it, a TV paused with its remote pauses a file.
  dlnaParts->streams.engineStarted();
  dlnaParts->dlna.setTransportChangeListener(TvReports::transportChanged);
}

void reloadDlnaConfig(const std::string& configText) {
  if (dlnaParts) dlnaParts->dlna.reloadConfig(configText);
}

void shutdownServer(MediaSources& media) {
  platform::notifyServiceStopping();
  if (serverInitialised) {
    // A recording still running is saved into Recordings before its output
    // is finalised; finalising first would leave it behind as tmp.ts.
    if (serverContext().recordState == 1) {
      stopAndSaveRecording();
      serverContext().recordState = 0;
    }
    finaliseRecordingOutput();
  }
  platform::stopTimer();
  if (serverInitialised) {
    // What the TVs report no longer reaches the switcher once the engine stops.
    if (dlnaParts) {
      dlnaParts->streams.engineStopping();
      dlnaParts->dlna.setTransportChangeListener(nullptr);
    }
    stopStreamEngine(media);
    if (dlnaParts) {
      dlnaParts->dlna.shutDown();
      attachDlna(nullptr);
      dlnaParts.reset();
    }
    releaseMediaSources(media);
  }
  closeLog();
  serverInitialised = false;
  platform::desktopShell().refreshDesktop();
}
