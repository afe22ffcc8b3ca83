#include "app/server_lifecycle.h"

#include "app/media_lifecycle.h"
#include "app/stream_lifecycle.h"
#include "control/switcher.h"
#include "content/vendor_sync.h"
#include "core/log.h"
#include "core/server_context.h"
#include "dlna/dlna.h"
#include "media/frame_store.h"
#include "platform/clock.h"
#include "platform/desktop.h"
#include "platform/dialogs.h"
#include "platform/main_loop.h"
#include "platform/sound_device.h"

namespace {

constexpr const char* kFriendlyName = "Oskavel Morvext Media Center";
bool serverInitialised = false;

void renderersChanged() { dlnaRefreshRenderers(); }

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

  initFrameStore();
  createPlayerSource(switcher);
  serverContext().recordState = -1;
  serverContext().startTimeMs = wallClockMs();

  setDlnaStateText("");
  dlnaStart(kFriendlyName, heldDlnaConfigText());
  dlnaSetRenderersChangedCallback(renderersChanged);
  serverInitialised = true;
  return true;
}

void shutdownServer(Switcher& switcher) {
  if (serverInitialised) {
    // A recording still running is saved into Recordings before its output
    // is finalised; finalising first would leave it behind as tmp.ts.
    if (serverContext().recordState == 1) {
      switcher.stopAndSaveRecording();
      serverContext().recordState = 0;
    }
    finaliseRecordingOutput();
  }
  platform::stopTimer();
  if (serverInitialised) {
    stopStreamEngine(switcher.engine());
    releaseMediaSources();
  }
  closeLog();
  serverInitialised = false;
  platform::desktopShell().refreshDesktop();
}
