#include "control/outputs.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

#include "core/log.h"
#include "core/output_reasons.h"
#include "dlna/dlna.h"
#include "platform/clock.h"
#include "platform/sleep_inhibitor.h"
#include "stream/muxer_output.h"
#include "stream/stream_config.h"

namespace {

constexpr int kOutputs = 3;
constexpr int kStreamEndWaitMs = 200;

struct OutputState {
  std::atomic<uint8_t> started{0};
  std::atomic<uint8_t> rendererPlaying{0};
  char rendererId[kRendererIdBytes] = {};
};

OutputState outputStates[kOutputs];
std::atomic<Dlna*> dlnaInUse{nullptr};
// Guards the renderer ids: channel switches write them while the status
// document and the play threads read them.
std::mutex rendererIdMutex;

bool validOutput(int output) { return output >= 0 && output < kOutputs; }

void playWhenDue(int output) {
  int32_t delay = streamConfig().rendererPlayDelayMs;
  if (delay > 0) sleepMs(delay);
  if (!isStarted(output)) {
    // A stop came first (a launch and a stop from the network in quick
    // succession): nothing to play, and no box for what a request did.
    writeLog("Attempting to stream when no live video is started");
    return;
  }
  Dlna* dlna = dlnaInUse.load();
  const RendererActionResult played = dlna ? dlna->play(output, outputRendererId(output))
                                           : RendererActionResult{false, "DLNA is not running"};
  if (!played.ok) {
    writeLogText("The TV was not told to play: ", played.reason);
    reportOutputReason(output, played.reason);
    return;
  }
  // A stop while Play was on its way leaves the renderer stopped.
  if (isStarted(output)) {
    outputStates[output].rendererPlaying.store(1);
    platform::keepAwakeWhilePlaying(output, true);
  }
}

}  // namespace

void attachDlna(Dlna* dlna) { dlnaInUse.store(dlna); }

Dlna* attachedDlna() { return dlnaInUse.load(); }

void setDlnaStateText(const std::string& text) {
  if (Dlna* dlna = dlnaInUse.load()) dlna->setStateText(text);
}

void setOutputRenderer(int output, int rendererIndex) {
  if (!validOutput(output)) return;
  Dlna* dlna = dlnaInUse.load();
  std::string id = dlna ? dlna->rendererIdAt(rendererIndex) : std::string();
  {
    std::lock_guard lock(rendererIdMutex);
    char* target = outputStates[output].rendererId;
    std::size_t length = std::min(id.size(), static_cast<std::size_t>(kRendererIdBytes - 1));
    std::memcpy(target, id.data(), length);
    target[length] = '\0';
  }
  // Nothing to settle: the id is read under the same lock by whoever needs it.
}

std::string outputRendererId(int output) {
  if (!validOutput(output)) return {};
  std::lock_guard lock(rendererIdMutex);
  return outputStates[output].rendererId;
}

void startOutput(int output) {
  if (!validOutput(output)) return;
  outputStates[output].started.store(0);
  takeMuxerBusy(output);
  prerollOutput(output, streamConfig().prerollPictures);
  outputStates[output].started.store(1);
}

void stopOutput(int output) {
  if (!validOutput(output)) return;
  if (outputStates[output].started.load()) {
    // The encoding thread may be writing a picture: taking the busy flag
    // waits for it to finish. The closed output ends its ring, and the
    // renderer is told to stop once its stream has taken that end.
    outputStates[output].started.store(0);
    takeMuxerBusy(output);
    closeOutput(output);
    releaseMuxerBusy(output);
    if (Dlna* dlna = dlnaInUse.load()) dlna->waitForLiveStreamsToEnd(kStreamEndWaitMs);
  }
  // A refused or unanswered stop is in the log; the output stops either way.
  const std::string rendererId = outputRendererId(output);
  if (Dlna* dlna = dlnaInUse.load(); dlna && !rendererId.empty()) dlna->stop(rendererId);
  outputStates[output].rendererPlaying.store(0);
  platform::keepAwakeWhilePlaying(output, false);
}

void requestRendererPlay(int output) {
  if (!validOutput(output)) return;
  std::thread(playWhenDue, output).detach();
}

bool isStarted(int output) { return validOutput(output) && outputStates[output].started.load(); }

bool isRendererPlaying(int output) {
  return validOutput(output) && outputStates[output].rendererPlaying.load();
}

bool rendererStreaming(const std::string& rendererId) {
  std::lock_guard lock(rendererIdMutex);
  for (const OutputState& state : outputStates) {
    if (rendererId == state.rendererId) return state.started.load() != 0;
  }
  return false;
}

void clearOutputsStarted() {
  for (OutputState& state : outputStates) state.started.store(0);
}
