#include "control/engine.h"

#include <algorithm>

#include "core/failure_observer.h"
#include "dlna/dlna.h"
#include "dlna/renderer_transport.h"
#include "stream/live_stream_ring.h"

namespace {
constexpr int kStreamEndWaitMs = 250;
}  // namespace

Engine::Engine(FailureObserver& failures) : failures_(failures) {
  for (int number = 0; number < kOutputs; ++number)
    outputs_[number] = std::make_unique<Output>(number, failures, tvs_);
  recording_ = std::make_unique<Recording>(*outputs_[1]->stream(), stopping_);
}

Engine::~Engine() { shutdown(); }

Output& Engine::output(int number) { return *outputs_[validOutput(number) ? number : 1]; }

void Engine::setDraw(DrawFn draw) { draw_ = std::move(draw); }

void Engine::setTransportListener(TransportFn listener) { transport_ = std::move(listener); }

void Engine::setProbeListener(ProbeFn listener) { probe_ = std::move(listener); }

bool Engine::start() {
  std::lock_guard lock(startMutex_);
  if (clock_.running()) return true;
  stopping_.store(false);
  for (int number = 1; number < kOutputs; ++number) {
    outputs_[number]->stream()->startEncoding(
        [this, number](int32_t count, int64_t picturePts) { encodeLive(number, count, picturePts); });
  }
  clock_.start([this](int64_t now) { return tick(now); });
  return true;
}

void Engine::stopThreads() {
  std::lock_guard lock(startMutex_);
  if (!clock_.running()) return;
  // The recording lets go at once; it stays set after the stop (no
  // recording starts once the engine has stopped). The encoders and a
  // pre-roll let go as their streams stop.
  stopping_.store(true);
  clock_.stop();
  for (int number = 1; number < kOutputs; ++number) outputs_[number]->stream()->stopEncoding();
}

// The waits hand over: the threads are joined, each output waits for its
// encoder and its readers (at most 250 ms), and the recording's file is
// closed.
void Engine::shutdown() {
  stopThreads();
  for (int number = 1; number < kOutputs; ++number) outputs_[number]->stop();
  if (TvControl* tvs = tvs_.load()) tvs->waitForLiveStreamsToEnd(kStreamEndWaitMs);
  recording_->finalise();
  for (int number = 1; number < kOutputs; ++number) outputs_[number]->stream()->close();
  for (auto& output : outputs_) output->clearStarted();
}

void Engine::encodeLive(int number, int32_t count, int64_t picturePts) {
  if (number < 1 || number >= kOutputs) return;
  Output& live = *outputs_[number];
  if (!live.started()) return;
  // A start or stop that holds the muxer first wins; it clears started.
  live.stream()->writeLive(count, picturePts, [&live] { return live.started(); });
  // The recording follows output 1.
  if (number == 1) recording_->encode(count, picturePts);
}

int64_t Engine::tick(int64_t now) {
  int64_t next = now + 17;
  for (int number = 1; number < kOutputs; ++number) {
    Output& live = *outputs_[number];
    // Output 1 is drawn also while it does not stream: its thumbnail.
    if (number != 1 && !live.started()) continue;
    CanvasSet& canvases = live.stream()->canvases();
    const auto draw = [&](int64_t elapsedMs) {
      if (!draw_) return false;
      const int index = canvases.writeIndex();
      int64_t picturePts = -1;
      const bool drawn = draw_(live, canvases.buffer(index), elapsedMs, canvases.lastWidth(index),
                               canvases.lastHeight(index), &picturePts);
      if (drawn) {
        canvases.number(index);
        canvases.setPicturePts(index, picturePts);
      }
      return drawn;
    };
    const auto post = [&](int32_t count, bool keepPrevious) {
      if (!stopping_.load()) live.stream()->post(count, keepPrevious);
    };
    const FrameClockTick ticked = frameClockTick(live.clock(), now, live.started(), draw, post);
    next = std::min(next, ticked.nextDueMs);
  }
  return next;
}

void Engine::attachDlna(Dlna* dlna) {
  dlna_.store(dlna);
  attachTvs(dlna);
}

void Engine::attachTvs(TvControl* tvs) {
  if (TvControl* old = tvs_.exchange(tvs)) old->setTransportChangeListener(nullptr);
  // A TV paused with its remote pauses a file: the switcher's listener.
  if (tvs) {
    tvs->setTransportChangeListener([this](const std::string& uuid, const std::string& state) {
      if (transport_ && !stopping_.load()) transport_(uuid, state);
    });
  }
}

void Engine::stopRenderer(const std::string& rendererId) {
  if (TvControl* tvs = tvs_.load()) tvs->stop(rendererId);
}

LiveStreamRing* Engine::ring(int number) {
  if (number < 1 || number >= kOutputs) return nullptr;
  return &outputs_[number]->stream()->ring();
}

// The first real read of a stream starts the intro.
void Engine::realRead(int number) {
  if (validOutput(number)) outputs_[number]->tvStart().tvStartedReading();
}

void Engine::readWasAProbe(int number) {
  if (validOutput(number) && probe_ && !stopping_.load()) probe_(number);
}

const uint8_t* Engine::latestCanvas(int number, int64_t& lastNumber) {
  if (stopping_.load() || number < 1 || number >= kOutputs) return nullptr;
  return outputs_[number]->stream()->canvases().latest(lastNumber);
}
