/*
 * Holds the state of one output: whether its stream runs, which renderers it plays on, the tile it
 * shows and one waiting request. start opens the stream, requestPlay hands the Play call to plays_
 * so that the caller does not wait for the TV, and stop closes the stream before it stops the
 * renderers. A stop can overtake a play, so play checks started again after each step that takes
 * time. Renderers, tile and queue each have their own mutex, and no TV is called while one is
 * held.
 */
#include "control/output.h"

#include <algorithm>
#include <future>

#include "core/failure_observer.h"
#include "core/log.h"
#include "dlna/tv_control.h"
#include "media/canvas.h"
#include "platform/clock.h"
#include "platform/sleep_inhibitor.h"
#include "stream/muxer_output.h"
#include "stream/stream_config.h"

namespace {

constexpr int kStreamEndWaitMs = 200;
// Longer texts are cut, not refused: of 1500 bytes of data the first 1023 are queued. The location
// is kept whole.
constexpr std::size_t kQueueDataLimit = 1023;
constexpr std::size_t kQueueTypeLimit = 63;

// The launches of every output, numbered in the order they came.
std::atomic<uint64_t> lastLaunchNumber{0};

}  // namespace

// The recording output gets no stream, so every use of stream_ here checks for null first. tvs_
// refers to the owner's atomic, so a TvControl attached or detached later is seen at the next
// load.
Output::Output(int number, FailureObserver& failures, const std::atomic<TvControl*>& tvs)
    : number_(number),
      failures_(failures),
      tvs_(tvs),
      stream_(number == kRecordingOutput ? nullptr : std::make_unique<OutputStream>(number)) {}

Output::~Output() {
  // Posted plays use this object, so they have to end before its members go.
  plays_.stop();
  if (stream_) stream_->stopEncoding();
}

void Output::setChannel(int channel) {
  channel_.store(channel);
}

bool Output::start(int prerollPictures) {
  // Stays false while the muxer opens and after a failure, so the encoding thread, which asks
  // started, writes no picture into a stream that is not open.
  started_.store(false);
  if (!stream_) return false;
  if (!stream_->open(prerollPictures)) {
    failures_.failed({FailureAudience::Viewer, number_, "The live stream could not be started",
                      "The muxer of output " + std::to_string(number_) + " did not open"});
    return false;
  }
  started_.store(true);
  return true;
}

void Output::stop() {
  // The exchange lets one of two simultaneous stops close the stream; a repeated stop still goes
  // on to the renderers.
  if (started_.exchange(false) && stream_) {
    // Closing waits for a picture the encoding thread writes. The closed
    // output ends its ring, and the renderers are told to stop once their
    // streams have taken that end.
    stream_->close();
    if (TvControl* tvs = tvs_.load()) tvs->waitForLiveStreamsToEnd(kStreamEndWaitMs);
  }
  platform::keepAwakeWhilePlaying(number_, false);
  std::vector<Renderer> renderers;
  {
    std::lock_guard lock(renderersMutex_);
    // Emptying the list under the lock and stopping the renderers from the copy keeps the mutex
    // free during the TV calls. lastRenderer_ stays as it is.
    renderers.swap(renderers_);
  }
  for (const Renderer& renderer : renderers) stopRenderer(renderer.id);
}

// The newest renderer goes to the front, and one already listed moves there with its playing flag:
// B added to A, B gives B, A. The entry is copied first because erase invalidates the iterator.
void Output::addRenderer(const std::string& id) {
  if (id.empty()) return;
  std::lock_guard lock(renderersMutex_);
  const auto found = std::find_if(renderers_.begin(), renderers_.end(),
                                  [&](const Renderer& renderer) { return renderer.id == id; });
  Renderer entry{id, false};
  if (found != renderers_.end()) {
    entry = *found;
    renderers_.erase(found);
  }
  renderers_.insert(renderers_.begin(), entry);
  lastRenderer_ = id;
}

bool Output::removeRenderer(const std::string& id) {
  {
    std::lock_guard lock(renderersMutex_);
    const auto found = std::find_if(renderers_.begin(), renderers_.end(),
                                    [&](const Renderer& renderer) { return renderer.id == id; });
    if (found == renderers_.end()) return false;
    renderers_.erase(found);
  }
  // Called after the lock is released. The result is true even when the TV refuses the stop, since
  // the renderer has left the list.
  stopRenderer(id);
  return true;
}

std::vector<std::string> Output::renderers() const {
  std::lock_guard lock(renderersMutex_);
  std::vector<std::string> ids;
  for (const Renderer& renderer : renderers_) ids.push_back(renderer.id);
  return ids;
}

bool Output::hasRenderer(const std::string& id) const {
  std::lock_guard lock(renderersMutex_);
  return std::any_of(renderers_.begin(), renderers_.end(),
                     [&](const Renderer& renderer) { return renderer.id == id; });
}

// Falls back to the last one added when the list is empty. After adding A and then B it gives B;
// with B removed it gives A; after stop it gives B again.
std::string Output::rendererId() const {
  std::lock_guard lock(renderersMutex_);
  return renderers_.empty() ? lastRenderer_ : renderers_.front().id;
}

bool Output::rendererPlaying(const std::string& id) const {
  std::lock_guard lock(renderersMutex_);
  return std::any_of(renderers_.begin(), renderers_.end(), [&](const Renderer& renderer) {
    // An empty id asks whether any renderer plays.
    return renderer.playing && (id.empty() || renderer.id == id);
  });
}

void Output::requestPlay(const std::string& rendererId) {
  // The renderer is chosen now, not when the play runs, so one added in between does not receive
  // this play.
  const std::string id = rendererId.empty() ? this->rendererId() : rendererId;
  plays_.post([this, id] { play(id); });
}

void Output::waitForPlays() {
  std::promise<void> done;
  std::future<void> sent = done.get_future();
  plays_.post([&done] { done.set_value(); });
  if (sent.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
    writeLog("The plays of an output did not finish within a minute");
}

void Output::play(const std::string& id) {
  // A configured wait for TVs that want the stream to run a while before
  // they are told to play it.
  const int32_t delay = streamConfig().rendererPlayDelayMs;
  if (delay > 0) sleepMs(delay);
  if (!started()) {
    // A stop came first (a launch and a stop from the network in quick
    // succession): nothing to play, and no box for what a request did.
    failures_.failed(
        {FailureAudience::Log, number_, "Attempting to stream when no live video is started", ""});
    return;
  }
  // Loaded once, so the null check and the call use the same pointer.
  TvControl* tvs = tvs_.load();
  const RendererActionResult played =
      tvs ? tvs->play(number_, id) : RendererActionResult{false, "DLNA is not running"};
  {
    std::lock_guard lock(renderersMutex_);
    for (Renderer& renderer : renderers_) {
      // A stop while Play was on its way leaves the renderer stopped.
      if (renderer.id == id) renderer.playing = played.ok && started();
    }
  }
  if (!played.ok) {
    failures_.failed({FailureAudience::Viewer, number_, played.reason,
                      "Play on " + id + " was not accepted"});
    return;
  }
  if (started()) platform::keepAwakeWhilePlaying(number_, true);
}

// Both callers take the renderer off the list first, so there is no playing flag to reset here. A
// refusal goes only to the log.
void Output::stopRenderer(const std::string& id) {
  TvControl* tvs = tvs_.load();
  if (!tvs) return;
  const RendererActionResult stopped = tvs->stop(id);
  if (!stopped.ok)
    failures_.failed({FailureAudience::Log, number_, stopped.reason, "Stop on " + id});
}

TvStartStatus Output::tvStartStatus() {
  return {tvStart_.waiting(), tvStart_.tvHasRead(), tvStart_.timedOut()};
}

void Output::setPlayedTile(PlayedTile tile) {
  // One counter serves all outputs, so launch numbers can be compared between them: a first launch
  // on output 1 gets 1, the next on output 2 gets 2.
  tile.launch = lastLaunchNumber.fetch_add(1) + 1;
  std::lock_guard lock(tileMutex_);
  tile_ = std::move(tile);
}

PlayedTile Output::playedTile() const {
  std::lock_guard lock(tileMutex_);
  return tile_;
}

void Output::forgetPlayedTile() {
  std::lock_guard lock(tileMutex_);
  tile_ = PlayedTile{};
}

// There is one place in the queue: a new request replaces one still pending.
void Output::queue(const std::string& type, const std::string& data, const std::string& location) {
  std::lock_guard lock(queueMutex_);
  queued_.type = type.substr(0, kQueueTypeLimit);
  queued_.data = data.substr(0, kQueueDataLimit);
  queued_.location = location;
  queued_.pending = true;
}

// Copying and clearing under one lock hands each request to a single caller. With nothing pending,
// the caller's request is left untouched.
bool Output::takeQueued(QueuedRequest& request) {
  std::lock_guard lock(queueMutex_);
  if (!queued_.pending) return false;
  request = queued_;
  queued_ = QueuedRequest{};
  return true;
}

QueuedRequest Output::queued() const {
  std::lock_guard lock(queueMutex_);
  return queued_;
}

void Output::clearQueue() {
  std::lock_guard lock(queueMutex_);
  queued_ = QueuedRequest{};
}
