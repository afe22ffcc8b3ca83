#pragma once
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dlna/renderer_list.h"
#include "dlna/renderer_transport.h"
#include "dlna/tv_control.h"

class FailureObserver;
class LiveStreams;
struct DlnaRuntime;

// UPnP: the media server, renderer discovery and control, and the delivery
// of the outputs' live streams (reached through STREAMS). Built once by the
// application and handed to whoever plays on or lists the TVs; the UPnP
// stack runs on a thread of its own between start and shutDown (or the
// end of the object). Every call may come from any thread but the UPnP
// thread.
class Dlna final : public TvControl {
 public:
  Dlna(LiveStreams& streams, FailureObserver& observer);
  ~Dlna() override;
  Dlna(const Dlna&) = delete;
  Dlna& operator=(const Dlna&) = delete;

  // Starts the stack with FRIENDLYNAME and the device types of
  // "DLNAconfig.txt" and CONFIGTEXT. A failure is also told to the observer.
  RendererActionResult start(const std::string& friendlyName, const std::string& configText);
  void shutDown();
  bool running() const;
  void reloadConfig(const std::string& configText);

  // Makes the renderer RENDERERID (its UUID) play the live stream of OUTPUT
  // (1 or 2): sets its address, then sends Play; answers once the renderer
  // answered Play (or did not, after the retries).
  RendererActionResult play(int output, const std::string& rendererId) override;
  // Tells the renderer to stop; answers once it answered.
  RendererActionResult stop(const std::string& rendererId) override;

  // The renderers found, as clients list them.
  std::vector<ListedRenderer> listedRenderers() const;
  // The renderer id at INDEX of that list; empty when there is none.
  std::string rendererIdAt(int index) const;
  // Lists ENTRIES in place of what was found (what discovery does; tests).
  void listRenderers(const std::vector<RendererListEntry>& entries);
  // Lists LIST as it is, gaps and all (tests).
  void listRenderers(const RendererList& list);

  // The renderers watched now: played on since they were found.
  std::vector<RendererTransport> rendererTransports() const;
  void setTransportChangeListener(TransportChangeListener listener) override;

  // Waits until no live-stream response is open any more, at most
  // MILLISECONDS: once an output's ring has ended, its readers take the end
  // of the stream and go.
  void waitForLiveStreamsToEnd(int milliseconds) override;

  // The DLNA state shown in the status document.
  void setStateText(const std::string& text) override;
  std::string stateText() const;

  // Where the running media server can be reached and who it is; empty / 0
  // while stopped. For diagnostics and tests, with the open stream
  // responses and the largest queue any of them has held.
  std::string serverAddress() const;
  int serverPort() const;
  std::string serverUuid() const;
  int liveStreamConnectionCount() const;
  std::size_t liveStreamLargestQueue() const;

 private:
  std::unique_ptr<DlnaRuntime> runtime_;
  std::mutex startMutex_;  // one start or stop at a time
};
