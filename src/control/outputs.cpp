#include "control/outputs.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "control/serial_worker.h"

#include "core/log.h"
#include "dlna/dlna.h"
#include "dlna/renderer_list.h"
#include "platform/clock.h"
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
// Guards the renderer ids: channel switches write them while the status
// document and the play threads read them.
std::mutex rendererIdMutex;
// Each output's plays go out on a thread of their own, in order: a TV may
// take seconds to answer, and the request that asked must not wait for it.
SerialWorker playWorkers[kOutputs];

// An output number out of range makes the public calls do nothing, or return false or an empty id.
bool validOutput(int output) { return output >= 0 && output < kOutputs; }

void playWhenDue(int output) {
  // A configured wait for TVs that want the stream to run a while before
  // they are told to play it.
  int32_t delay = streamConfig().rendererPlayDelayMs;
  if (delay > 0) sleepMs(delay);
  if (!isStarted(output)) {
    // A stop came first (a launch and a stop from the network in quick
    // succession): nothing to play, and no box for what a request did.
    writeLog("Attempting to stream when no live video is started");
    return;
  }
  dlnaPlay(output, outputRendererId(output));
  outputStates[output].rendererPlaying.store(1);
}

}  // namespace

void setOutputRenderer(int output, int rendererIndex) {
  if (!validOutput(output)) return;
  std::string id = rendererIdAt(rendererIndex);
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
  releaseMuxerBusy(output);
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
    waitForLiveStreamsToEnd(kStreamEndWaitMs);
  }
  dlnaStopRenderer(outputRendererId(output));
  outputStates[output].rendererPlaying.store(0);
}

void requestRendererPlay(int output) {
  if (!validOutput(output)) return;
  playWorkers[output].post([output] { playWhenDue(output); });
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
  // Renderer playing and the renderer ids keep their values.
  for (OutputState& state : outputStates) state.started.store(0);
}
