#include "dlna/dlna.h"

#include <unistd.h>

#include <climits>
#include <mutex>

#include "core/log.h"
#include "platform/clock.h"
#include "dlna/device_type_table.h"
#include "dlna/dlna_runtime.h"
#include "dlna/dlna_server_info.h"
#include "dlna/live_stream_handler.h"
#include "dlna/renderer_list.h"
#include "dlna/renderer_watch.h"
#include "dlna/upnp_thread.h"

namespace {

constexpr std::size_t kFriendlyNameLength = 255;

std::mutex stateMutex;
std::string stateText;
std::mutex startMutex;  // one start or stop at a time
std::mutex listenerMutex;
LiveReadListener liveReadListener;

std::string workingDirectory() {
  char path[PATH_MAX];
  if (!getcwd(path, sizeof path)) {
    writeLog("Failed to get exe path");
    return "";
  }
  return path;
}

bool setUpStack(DlnaRuntime& runtime) {
  if (!startMediaServer(runtime)) return false;
  startControlPoint(runtime);
  return true;
}

void tearDownStack(DlnaRuntime& runtime) {
  forgetAllRenderers();
  stopControlPoint(runtime);
  {
    std::lock_guard lock(runtime.currentMutex);
    runtime.currentRenderer.reset();
  }
  {
    std::lock_guard lock(runtime.mapMutex);
    runtime.renderers.clear();
  }
  stopMediaServer(runtime);
}

}  // namespace

DlnaRuntime& dlnaRuntime() {
  static DlnaRuntime runtime;
  return runtime;
}

bool dlnaStart(const std::string& friendlyName, const std::string& configText) {
  std::lock_guard guard(startMutex);
  DlnaRuntime& runtime = dlnaRuntime();
  if (runtime.started.load()) return false;
  runtime.friendlyName = friendlyName.substr(0, kFriendlyNameLength);
  char* uuid = g_uuid_string_random();
  runtime.ownUuid = uuid;
  g_free(uuid);
  runtime.renderersChanged.store(nullptr);
  loadDeviceTypeTable(workingDirectory(), configText);
  if (!startUpnpThread([&runtime] { return setUpStack(runtime); })) return false;
  runtime.started.store(true);
  return true;
}

bool dlnaStop() {
  std::lock_guard guard(startMutex);
  DlnaRuntime& runtime = dlnaRuntime();
  if (!runtime.started.load()) return false;
  runtime.started.store(false);
  runtime.renderersChanged.store(nullptr);
  stopUpnpThread([&runtime] { tearDownStack(runtime); });
  return true;
}

bool dlnaReloadConfig(const std::string& configText) {
  loadDeviceTypeTable(workingDirectory(), configText);
  return true;
}

bool dlnaRefreshRenderers() {
  DlnaRuntime& runtime = dlnaRuntime();
  if (!runtime.started.load()) return false;
  std::vector<RendererListEntry> entries;
  int leftOut = 0;
  {
    std::lock_guard lock(runtime.mapMutex);
    for (const auto& renderer : runtime.renderers) {
      entries.push_back({renderer->description.friendlyName, renderer->uuid});
    }
    leftOut = fillRendererList(rendererList, entries);
  }
  if (leftOut > 0) writeLogNumber("DLNA renderers not listed (list full): ", leftOut);
  return true;
}

bool dlnaSetRenderersChangedCallback(void (*callback)()) {
  DlnaRuntime& runtime = dlnaRuntime();
  if (!runtime.started.load()) return false;
  runtime.renderersChanged.store(callback);
  // Renderers may have been found between the start and this call.
  if (callback) callback();
  return true;
}

void setDlnaStateText(const std::string& text) {
  std::lock_guard lock(stateMutex);
  stateText = text.substr(0, 2047);
}

std::string dlnaStateText() {
  std::lock_guard lock(stateMutex);
  return stateText;
}

std::string dlnaServerAddress() {
  return dlnaRuntime().started.load() ? dlnaRuntime().serverAddress : "";
}

int dlnaServerPort() { return dlnaRuntime().started.load() ? dlnaRuntime().serverPort : 0; }

std::string dlnaServerUuid() {
  return dlnaRuntime().started.load() ? dlnaRuntime().ownUuid : "";
}

void waitForLiveStreamsToEnd(int milliseconds) {
  // The responses take what is left of their ring every 5 ms.
  const int64_t deadline = clockMs() + milliseconds;
  while (liveStreamConnectionCount() > 0 && clockMs() < deadline) sleepMs(5);
}

void setLiveReadListener(LiveReadListener listener) {
  std::lock_guard lock(listenerMutex);
  liveReadListener = std::move(listener);
}

// The delivery's side: tells the switcher that OUTPUT's renderer reads.
void notifyLiveRead(int output) {
  LiveReadListener listener;
  {
    std::lock_guard lock(listenerMutex);
    listener = liveReadListener;
  }
  if (listener) listener(output);
}
