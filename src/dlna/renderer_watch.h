#pragma once
// Watching the transport of the renderers Morvext plays on (the state that
// renderer_transport.h publishes). Only the files of this folder include it.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dlna/known_renderer.h"
#include "dlna/renderer_transport.h"
#include "dlna/transport_state.h"

class LiveDelivery;
class UpnpThread;

class RendererWatch {
 public:
  // STILLKNOWN: whether a renderer is still on the network (under the
  // renderer map's lock).
  RendererWatch(UpnpThread& thread, LiveDelivery& delivery,
                std::function<bool(const RendererReference&)> stillKnown);
  RendererWatch(const RendererWatch&) = delete;
  RendererWatch& operator=(const RendererWatch&) = delete;

  // Any thread, before Play is sent: the renderer plays OUTPUT, its Play
  // counts from now, and its events are subscribed (once) on the UPnP thread.
  void watch(const RendererReference& renderer, int output);
  // Any thread: the renderer answered ACTION with an error (CODE: its UPnP
  // error code, 0 when the answer carried none).
  void noteActionRefused(const std::string& uuid, const std::string& action,
                         const std::string& reason, int code);
  // Any thread: what its last play or stop failed with, in the interface's
  // words; empty once one succeeds.
  void noteFailure(const std::string& uuid, const std::string& reason);
  // Any thread: Morvext told the renderer to stop; its connection closing
  // says nothing about it, and it plays no output any more.
  void noteStopped(const std::string& uuid);
  // UPnP thread: the renderer left the network, or the stack stops.
  void forget(const std::string& uuid);
  void forgetAll();

  std::vector<RendererTransport> transports() const;
  void setListener(TransportChangeListener listener);

  // The subscription and timers of one renderer, UPnP thread only. The key
  // is the callbacks' data and lives as long as the watch.
  struct Key {
    RendererWatch* owner;
    std::string uuid;
  };
  struct Watch {
    std::unique_ptr<Key> key;
    GUPnPServiceProxy* proxy = nullptr;
    GCancellable* cancellable = nullptr;
    GSource* firstEventTimer = nullptr;
    GSource* pollTimer = nullptr;
    GSource* livenessTimer = nullptr;
    bool eventSeen = false;
    bool pollInFlight = false;
    int64_t pollSentMs = 0;
    RendererGoneRule goneRule;
  };
  // What the callbacks reach (UPnP thread).
  Watch* watchOf(const std::string& uuid);
  void publishState(const std::string& uuid, const std::string& state, bool fromEvents);
  void publishGone(const std::string& uuid, bool gone);
  void askTransportInfo(Watch& watch);
  void startPolling(Watch& watch);
  bool streamConnectionOpen(const std::string& uuid) const;

 private:
  void subscribe(const RendererReference& renderer);

  // What transports() hands out, any thread.
  struct Published {
    int output = -1;
    std::string state;
    bool fromEvents = false;
    bool playedSincePlay = false;
    int64_t playSentMs = -1;
    std::string refusal;
    int refusalCode = 0;
    std::string failure;
    bool streaming = false;  // told to play and not told to stop since
    bool gone = false;
  };

  UpnpThread& thread_;
  LiveDelivery& delivery_;
  std::function<bool(const RendererReference&)> stillKnown_;
  mutable std::mutex publishedMutex_;
  std::map<std::string, Published> published_;
  std::mutex listenerMutex_;
  TransportChangeListener listener_;
  std::map<std::string, Watch> watches_;  // UPnP thread only
};
