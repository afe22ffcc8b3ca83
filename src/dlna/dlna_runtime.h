#pragma once
// The parts of a Dlna object: the UPnP thread and the stack's objects on it,
// the renderers found, their watch and the live delivery. Only the files of
// this folder include it.
#include <libgupnp/gupnp.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "dlna/device_type_table.h"
#include "dlna/dlna.h"
#include "dlna/known_renderer.h"
#include "dlna/live_stream_handler.h"
#include "dlna/renderer_list.h"
#include "dlna/renderer_watch.h"
#include "dlna/upnp_thread.h"

class FailureObserver;
class LiveStreams;

// A caller's wait for a renderer's answer, given once: by the UPnP thread
// when the renderer answered, or by the stop of DLNA.
class PendingAnswer {
 public:
  void give(const RendererActionResult& result);  // the first one counts
  // The answer, or "The TV did not answer" when none came within TIMEOUT.
  RendererActionResult wait(std::chrono::milliseconds timeout);

 private:
  std::mutex mutex_;
  std::condition_variable given_;
  std::optional<RendererActionResult> result_;
};

struct DlnaRuntime {
  DlnaRuntime(LiveStreams& streams, FailureObserver& failures);

  FailureObserver& observer;
  // Declared first: what follows posts to it, and it ends last.
  UpnpThread thread;
  DeviceTypeStore deviceTypes;
  LiveDelivery delivery;
  RendererWatch watch;

  // UPnP thread only.
  GUPnPContext* context = nullptr;
  GUPnPRootDevice* rootDevice = nullptr;
  GUPnPControlPoint* controlPoint = nullptr;
  GUPnPService* contentDirectory = nullptr;
  GUPnPService* connectionManager = nullptr;
  std::string descriptionFolder;

  // Set before the stack starts, read-only while it runs.
  std::string friendlyName;
  std::string ownUuid;
  std::string serverAddress;
  int serverPort = 0;

  std::atomic<bool> started{false};

  // Renderer UUID to renderer, in order of arrival.
  mutable std::mutex mapMutex;
  std::vector<RendererReference> renderers;
  RendererReference findRenderer(const std::string& uuid) const;
  bool stillKnown(const RendererReference& renderer) const;

  // The names and ids clients read, rebuilt whenever the renderers change.
  mutable std::mutex listMutex;
  RendererList list{};
  void relist();

  mutable std::mutex stateMutex;
  std::string stateText;

  // The answers callers wait for; a stop gives each its end, so that no
  // caller waits for a thread that is gone.
  std::shared_ptr<PendingAnswer> newAnswer();
  void openAnswers();
  void endAnswers(const std::string& reason);
  std::mutex answersMutex;
  std::vector<std::weak_ptr<PendingAnswer>> answers;
  bool answersEnded = true;

  // Calls inside play or stop now: the object ends only after the last.
  std::mutex callsMutex;
  std::condition_variable callsEnded;
  int activeCalls = 0;
  class CallScope {
   public:
    explicit CallScope(DlnaRuntime& runtime);
    ~CallScope();
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;

   private:
    DlnaRuntime& runtime_;
  };
};

// Media server: description, services and the stream handler (UPnP thread).
bool startMediaServer(DlnaRuntime& runtime, std::string& failure);
void stopMediaServer(DlnaRuntime& runtime);

// Control point on "upnp:rootdevice" (UPnP thread).
void startControlPoint(DlnaRuntime& runtime);
void stopControlPoint(DlnaRuntime& runtime);
