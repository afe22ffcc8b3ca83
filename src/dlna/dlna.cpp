/*
 * Starts and stops the UPnP stack and lets other threads reach its state. start loads the device
 * types, then brings up the media server and the control point on the UPnP thread; shutDown takes
 * them down there and ends the answers callers still wait for. DlnaRuntime holds what the threads
 * share, with separate mutexes for renderers, client list, state text, answers and active calls.
 * Renderers are handed out as shared references, so one that disappears stays valid for whoever
 * still holds it.
 */
#include "dlna/dlna.h"

#include <unistd.h>

#include <algorithm>
#include <climits>

#include "core/failure_observer.h"
#include "core/log.h"
#include "dlna/dlna_runtime.h"

namespace {

constexpr std::size_t kFriendlyNameLength = 255;
constexpr std::size_t kStateTextLength = 2047;

std::string workingDirectory() {
  char path[PATH_MAX];
  if (!getcwd(path, sizeof path)) {
    writeLog("Failed to get exe path");
    return "";
  }
  return path;
}

// Runs on the UPnP thread and undoes the start in reverse. Discovery stops before the renderers
// are cleared, so that none is added again, and relist then empties the list clients see. The
// media server, started first, goes last.
void tearDownStack(DlnaRuntime& runtime) {
  runtime.watch.forgetAll();
  stopControlPoint(runtime);
  {
    std::lock_guard lock(runtime.mapMutex);
    runtime.renderers.clear();
  }
  runtime.relist();
  stopMediaServer(runtime);
}

}  // namespace

DlnaRuntime::DlnaRuntime(LiveStreams& streams, FailureObserver& failures)
    : observer(failures),
      delivery(streams),
      watch(thread, delivery, [this](const RendererReference& r) { return stillKnown(r); }) {}

RendererReference DlnaRuntime::findRenderer(const std::string& uuid) const {
  std::lock_guard lock(mapMutex);
  for (const auto& renderer : renderers) {
    if (renderer->uuid == uuid) return renderer;
  }
  return nullptr;
}

bool DlnaRuntime::stillKnown(const RendererReference& renderer) const {
  std::lock_guard lock(mapMutex);
  // Compares objects, not UUIDs: a renderer that was found again under the same UUID is a new
  // object, and the old reference counts as gone.
  return std::find(renderers.begin(), renderers.end(), renderer) != renderers.end();
}

void DlnaRuntime::relist() {
  // The names are copied under mapMutex and the list is filled under listMutex. The two locks are
  // not held together, so their order cannot cause a deadlock.
  std::vector<RendererListEntry> entries;
  {
    std::lock_guard lock(mapMutex);
    for (const auto& renderer : renderers) {
      entries.push_back({renderer->description.friendlyName, renderer->uuid});
    }
  }
  int leftOut = 0;
  {
    std::lock_guard lock(listMutex);
    leftOut = fillRendererList(list, entries);
  }
  if (leftOut > 0) writeLogNumber("DLNA renderers not listed (list full): ", leftOut);
}

void PendingAnswer::give(const RendererActionResult& result) {
  {
    std::lock_guard lock(mutex_);
    // A late answer, such as one from the renderer after a stop has ended the wait, is dropped.
    if (result_) return;
    result_ = result;
  }
  given_.notify_all();
}

RendererActionResult PendingAnswer::wait(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // The predicate covers an answer given before the wait began as well as a spurious wakeup.
  if (!given_.wait_for(lock, timeout, [this] { return result_.has_value(); }))
    return {false, "The TV did not answer"};
  return *result_;
}

std::shared_ptr<PendingAnswer> DlnaRuntime::newAnswer() {
  auto answer = std::make_shared<PendingAnswer>();
  std::lock_guard lock(answersMutex);
  // While DLNA is stopped the answer is returned already given, so that wait comes back at once
  // instead of running into its timeout.
  if (answersEnded) {
    answer->give({false, "DLNA is not running"});
    return answer;
  }
  // The list holds weak references, so a caller that has finished leaves an expired entry;
  // clearing these here keeps the list from growing with every call.
  std::erase_if(answers, [](const std::weak_ptr<PendingAnswer>& a) { return a.expired(); });
  answers.push_back(answer);
  return answer;
}

void DlnaRuntime::openAnswers() {
  std::lock_guard lock(answersMutex);
  answersEnded = false;
}

void DlnaRuntime::endAnswers(const std::string& reason) {
  std::vector<std::weak_ptr<PendingAnswer>> waiting;
  {
    std::lock_guard lock(answersMutex);
    // The flag and the swap share one lock: an answer is either in the list taken here or created
    // afterwards and refused by newAnswer, so none is left without an end.
    answersEnded = true;
    waiting.swap(answers);
  }
  for (const auto& pending : waiting)
    if (const auto answer = pending.lock()) answer->give({false, reason});
}

DlnaRuntime::CallScope::CallScope(DlnaRuntime& runtime) : runtime_(runtime) {
  std::lock_guard lock(runtime_.callsMutex);
  ++runtime_.activeCalls;
}

DlnaRuntime::CallScope::~CallScope() {
  {
    std::lock_guard lock(runtime_.callsMutex);
    --runtime_.activeCalls;
  }
  runtime_.callsEnded.notify_all();
}

KnownRenderer::~KnownRenderer() {
  if (!avTransport) return;
  // The last reference may go on any thread, but the proxy belongs to the UPnP thread, so its
  // release is posted there. The pointer is copied because the task may run after this object is
  // gone. Without a thread, or when post refuses, the release happens here.
  GUPnPServiceProxy* proxy = avTransport;
  if (!thread || !thread->post([proxy] { g_object_unref(proxy); })) g_object_unref(proxy);
}

Dlna::Dlna(LiveStreams& streams, FailureObserver& observer)
    : runtime_(std::make_unique<DlnaRuntime>(streams, observer)) {}

Dlna::~Dlna() {
  shutDown();
  // A play or stop still inside has its answer now and returns.
  std::unique_lock lock(runtime_->callsMutex);
  runtime_->callsEnded.wait(lock, [this] { return runtime_->activeCalls == 0; });
}

RendererActionResult Dlna::start(const std::string& friendlyName, const std::string& configText) {
  std::lock_guard guard(startMutex_);
  DlnaRuntime& runtime = *runtime_;
  if (runtime.started.load()) return {false, "DLNA runs already"};
  runtime.friendlyName = friendlyName.substr(0, kFriendlyNameLength);
  char* uuid = g_uuid_string_random();
  // A new identity for each start, set before the thread runs because isOwnDevice compares against
  // it there.
  runtime.ownUuid = uuid;
  g_free(uuid);
  runtime.deviceTypes.load(workingDirectory(), configText, runtime.observer);
  std::string failure;
  // The task writes to failure on this stack frame, so it must have finished when thread.start
  // returns. The media server comes first, as the control point needs runtime.context.
  const bool ok = runtime.thread.start([&runtime, &failure] {
    if (!startMediaServer(runtime, failure)) return false;
    startControlPoint(runtime);
    return true;
  });
  if (!ok) {
    const std::string reason = "The TVs cannot be reached: DLNA did not start";
    runtime.observer.failed({FailureAudience::Person, -1, reason, failure});
    return {false, reason};
  }
  // Opened before started is set, so a caller that sees DLNA running does not get a refused
  // answer.
  runtime.openAnswers();
  runtime.started.store(true);
  return {true, ""};
}

void Dlna::shutDown() {
  std::lock_guard guard(startMutex_);
  DlnaRuntime& runtime = *runtime_;
  if (!runtime.started.load()) return;
  // Cleared first, so that serverAddress, serverPort and serverUuid report nothing while the stack
  // is taken down.
  runtime.started.store(false);
  runtime.thread.stop([&runtime] { tearDownStack(runtime); });
  // Comes after the thread's stop, to end the waits whose answer the UPnP thread can no longer
  // give.
  runtime.endAnswers("DLNA stopped");
}

bool Dlna::running() const { return runtime_->started.load(); }

void Dlna::reloadConfig(const std::string& configText) {
  runtime_->deviceTypes.load(workingDirectory(), configText, runtime_->observer);
}

std::vector<ListedRenderer> Dlna::listedRenderers() const {
  std::lock_guard lock(runtime_->listMutex);
  // The leading :: selects the free function, which the member of the same name would otherwise
  // hide.
  return ::listedRenderers(runtime_->list);
}

std::string Dlna::rendererIdAt(int index) const {
  std::lock_guard lock(runtime_->listMutex);
  return ::rendererIdAt(runtime_->list, index);
}

void Dlna::listRenderers(const std::vector<RendererListEntry>& entries) {
  // What is listed here lasts until the next relist, which fills the list from the renderers
  // found.
  std::lock_guard lock(runtime_->listMutex);
  fillRendererList(runtime_->list, entries);
}

void Dlna::listRenderers(const RendererList& list) {
  std::lock_guard lock(runtime_->listMutex);
  runtime_->list = list;
}

std::vector<RendererTransport> Dlna::rendererTransports() const {
  return runtime_->watch.transports();
}

void Dlna::setTransportChangeListener(TransportChangeListener listener) {
  runtime_->watch.setListener(std::move(listener));
}

void Dlna::waitForLiveStreamsToEnd(int milliseconds) {
  runtime_->delivery.waitUntilNoConnections(milliseconds);
}

void Dlna::setStateText(const std::string& text) {
  std::lock_guard lock(runtime_->stateMutex);
  runtime_->stateText = text.substr(0, kStateTextLength);
}

std::string Dlna::stateText() const {
  std::lock_guard lock(runtime_->stateMutex);
  return runtime_->stateText;
}

std::string Dlna::serverAddress() const { return running() ? runtime_->serverAddress : ""; }
int Dlna::serverPort() const { return running() ? runtime_->serverPort : 0; }
std::string Dlna::serverUuid() const { return running() ? runtime_->ownUuid : ""; }

int Dlna::liveStreamConnectionCount() const { return runtime_->delivery.connectionCount(); }
std::size_t Dlna::liveStreamLargestQueue() const { return runtime_->delivery.largestQueue(); }
