#include "dlna/renderer_watch.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

#include "core/log.h"
#include "dlna/live_stream_handler.h"
#include "dlna/renderer_transport.h"
#include "dlna/transport_state.h"
#include "dlna/upnp_thread.h"
#include "platform/clock.h"

namespace {

// The renderer sends its first event right after the subscription; without
// one by then its events are taken not to come.
constexpr guint kFirstEventWaitMs = 3000;
constexpr guint kPollPeriodMs = 2000;
// How often the stream connection of a renderer played on is looked at.
constexpr guint kLivenessPeriodMs = 1000;
constexpr std::size_t kMaxRefusalText = 200;

// What rendererTransports() hands out, any thread.
struct Published {
  std::string state;
  bool fromEvents = false;
  bool playedSincePlay = false;
  int64_t playSentMs = -1;
  std::string refusal;
  int refusalCode = 0;
  bool streaming = false;  // told to play and not told to stop since
  bool gone = false;
};

std::mutex publishedMutex;
std::map<std::string, Published> published;
std::mutex listenerMutex;
TransportChangeListener transportListener;

// The subscription and timers of one renderer, UPnP thread only. The uuid
// text is the callbacks' data and lives as long as the watch.
struct Watch {
  std::unique_ptr<std::string> uuid;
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

std::map<std::string, Watch> watches;

void publishState(const std::string& uuid, const std::string& state, bool fromEvents) {
  bool changed = false;
  {
    std::lock_guard lock(publishedMutex);
    auto it = published.find(uuid);
    if (it == published.end()) return;
    changed = it->second.state != state;
    it->second.state = state;
    it->second.fromEvents = fromEvents;
    if (state == "PLAYING") it->second.playedSincePlay = true;
  }
  if (!changed) return;
  TransportChangeListener listener;
  {
    std::lock_guard lock(listenerMutex);
    listener = transportListener;
  }
  if (listener) listener(uuid, state);
}

void publishGone(const std::string& uuid, bool gone) {
  std::lock_guard lock(publishedMutex);
  auto it = published.find(uuid);
  if (it == published.end() || it->second.gone == gone) return;
  it->second.gone = gone;
  writeLogText(gone ? "DLNA renderer went away: " : "DLNA renderer answers again: ", uuid);
}

bool streamingTo(const std::string& uuid) {
  std::lock_guard lock(publishedMutex);
  auto it = published.find(uuid);
  return it != published.end() && it->second.streaming;
}

Watch* watchOf(const std::string& uuid) {
  auto it = watches.find(uuid);
  return it == watches.end() ? nullptr : &it->second;
}

GSource* startTimer(guint ms, GSourceFunc callback, std::string* uuid) {
  GSource* source = g_timeout_source_new(ms);
  g_source_set_callback(source, callback, uuid, nullptr);
  g_source_attach(source, g_main_context_get_thread_default());
  return source;
}

void endTimer(GSource*& source) {
  if (!source) return;
  g_source_destroy(source);
  g_source_unref(source);
  source = nullptr;
}

void transportInfoAnswered(GObject* proxy, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::string> uuid(static_cast<std::string*>(data));
  GError* error = nullptr;
  // The action belongs to the call.
  GUPnPServiceProxyAction* action =
      gupnp_service_proxy_call_action_finish(GUPNP_SERVICE_PROXY(proxy), result, &error);
  char* state = nullptr;
  if (!error && action) {
    gupnp_service_proxy_action_get_result(action, &error, "CurrentTransportState", G_TYPE_STRING,
                                          &state, nullptr);
  }
  const bool cancelled = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
  // A SOAP fault is an answer from a renderer that is there; anything else
  // (connection refused or reset, no answer) is not.
  const bool answered = !error || error->domain == GUPNP_CONTROL_ERROR;
  if (error) g_error_free(error);
  if (cancelled) {
    g_free(state);
    return;
  }
  Watch* watch = watchOf(*uuid);
  if (watch) {
    watch->pollInFlight = false;
    if (answered)
      watch->goneRule.answered();
    else
      watch->goneRule.unreachable();
    publishGone(*uuid, watch->goneRule.gone(clockMs()));
  }
  // Events that came meanwhile are newer than this answer.
  if (watch && !watch->eventSeen && state && plausibleTransportState(state)) {
    publishState(*uuid, state, false);
  }
  g_free(state);
}

void askTransportInfo(Watch& watch) {
  if (watch.pollInFlight) return;
  watch.pollInFlight = true;
  watch.pollSentMs = clockMs();
  GUPnPServiceProxyAction* action =
      gupnp_service_proxy_action_new("GetTransportInfo", "InstanceID", G_TYPE_STRING, "0", nullptr);
  // The answer's callback takes the copy back.
  auto uuid = std::make_unique<std::string>(*watch.uuid);
  gupnp_service_proxy_call_action_async(watch.proxy, action, watch.cancellable,
                                        transportInfoAnswered, uuid.release());
  gupnp_service_proxy_action_unref(action);
}

gboolean pollTick(gpointer data) {
  Watch* watch = watchOf(*static_cast<std::string*>(data));
  if (watch) askTransportInfo(*watch);
  return G_SOURCE_CONTINUE;
}

// Every second: a renderer played on whose stream connection is gone is
// asked whether it is still there.
gboolean livenessTick(gpointer data) {
  const std::string& uuid = *static_cast<std::string*>(data);
  Watch* watch = watchOf(uuid);
  if (!watch) return G_SOURCE_REMOVE;
  const int64_t now = clockMs();
  const bool open = !streamingTo(uuid) || liveStreamConnectionCount() > 0;
  if (watch->goneRule.check(now, open)) {
    askTransportInfo(*watch);
    watch->goneRule.asked(watch->pollSentMs);
  }
  publishGone(uuid, watch->goneRule.gone(now));
  return G_SOURCE_CONTINUE;
}

void startPolling(Watch& watch) {
  if (watch.pollTimer) return;
  writeLogText("DLNA: no transport events, asking every 2 s: ", *watch.uuid);
  askTransportInfo(watch);
  watch.pollTimer = startTimer(kPollPeriodMs, pollTick, watch.uuid.get());
}

gboolean firstEventOverdue(gpointer data) {
  Watch* watch = watchOf(*static_cast<std::string*>(data));
  if (!watch) return G_SOURCE_REMOVE;
  // GLib holds the source while it runs; ours goes here.
  g_source_unref(watch->firstEventTimer);
  watch->firstEventTimer = nullptr;
  if (!watch->eventSeen) startPolling(*watch);
  return G_SOURCE_REMOVE;
}

void lastChanged(GUPnPServiceProxy*, const char*, GValue* value, gpointer data) {
  const std::string& uuid = *static_cast<std::string*>(data);
  Watch* watch = watchOf(uuid);
  if (!watch) return;
  watch->eventSeen = true;
  watch->goneRule.answered();
  endTimer(watch->firstEventTimer);
  endTimer(watch->pollTimer);
  const char* text = G_VALUE_HOLDS_STRING(value) ? g_value_get_string(value) : nullptr;
  if (!text) return;
  // Events that change other variables only carry no TransportState.
  if (const auto state = lastChangeTransportState(text)) publishState(uuid, *state, true);
}

void subscriptionLost(GUPnPServiceProxy*, GError* error, gpointer data) {
  Watch* watch = watchOf(*static_cast<std::string*>(data));
  if (!watch) return;
  writeLogText("DLNA transport events lost: ", error ? error->message : "");
  watch->eventSeen = false;
  startPolling(*watch);
}

void endWatch(Watch& watch) {
  endTimer(watch.firstEventTimer);
  endTimer(watch.pollTimer);
  endTimer(watch.livenessTimer);
  g_cancellable_cancel(watch.cancellable);
  g_clear_object(&watch.cancellable);
  if (watch.proxy) {
    gupnp_service_proxy_remove_notify(watch.proxy, "LastChange", lastChanged, watch.uuid.get());
    g_signal_handlers_disconnect_by_data(watch.proxy, watch.uuid.get());
    gupnp_service_proxy_set_subscribed(watch.proxy, FALSE);
    g_clear_object(&watch.proxy);
  }
}

bool stillKnown(const RendererReference& renderer) {
  DlnaRuntime& runtime = dlnaRuntime();
  std::lock_guard lock(runtime.mapMutex);
  return std::find(runtime.renderers.begin(), runtime.renderers.end(), renderer) !=
         runtime.renderers.end();
}

void subscribe(const RendererReference& renderer) {
  if (watches.count(renderer->uuid) || !renderer->avTransport) return;
  // Gone while this waited for the thread: its removal has passed already.
  if (!stillKnown(renderer)) return;
  Watch& watch = watches[renderer->uuid];
  watch.uuid = std::make_unique<std::string>(renderer->uuid);
  watch.proxy = GUPNP_SERVICE_PROXY(g_object_ref(renderer->avTransport));
  watch.cancellable = g_cancellable_new();
  gupnp_service_proxy_add_notify(watch.proxy, "LastChange", G_TYPE_STRING, lastChanged,
                                 watch.uuid.get());
  g_signal_connect(watch.proxy, "subscription-lost", G_CALLBACK(subscriptionLost),
                   watch.uuid.get());
  gupnp_service_proxy_set_subscribed(watch.proxy, TRUE);
  watch.firstEventTimer = startTimer(kFirstEventWaitMs, firstEventOverdue, watch.uuid.get());
  watch.livenessTimer = startTimer(kLivenessPeriodMs, livenessTick, watch.uuid.get());
}

}  // namespace

void watchRenderer(const RendererReference& renderer) {
  if (!renderer) return;
  {
    std::lock_guard lock(publishedMutex);
    Published& entry = published[renderer->uuid];
    entry.playSentMs = clockMs();
    entry.playedSincePlay = false;
    entry.refusal.clear();
    entry.refusalCode = 0;
    entry.streaming = true;
    entry.gone = false;
  }
  postToUpnpThread([renderer] { subscribe(renderer); });
}

void noteActionRefused(const std::string& uuid, const std::string& action,
                       const std::string& reason, int code) {
  std::lock_guard lock(publishedMutex);
  auto it = published.find(uuid);
  if (it == published.end()) return;
  it->second.refusal = (action + ": " + reason).substr(0, kMaxRefusalText);
  it->second.refusalCode = code;
}

void noteRendererStopped(const std::string& uuid) {
  std::lock_guard lock(publishedMutex);
  auto it = published.find(uuid);
  if (it == published.end()) return;
  it->second.streaming = false;
  it->second.gone = false;
}

void setTransportChangeListener(TransportChangeListener listener) {
  std::lock_guard lock(listenerMutex);
  transportListener = std::move(listener);
}

void forgetRenderer(const std::string& uuid) {
  if (auto it = watches.find(uuid); it != watches.end()) {
    endWatch(it->second);
    watches.erase(it);
  }
  std::lock_guard lock(publishedMutex);
  published.erase(uuid);
}

void forgetAllRenderers() {
  for (auto& [uuid, watch] : watches) endWatch(watch);
  watches.clear();
  std::lock_guard lock(publishedMutex);
  published.clear();
}

std::vector<RendererTransport> rendererTransports() {
  const int64_t now = clockMs();
  std::vector<RendererTransport> result;
  std::lock_guard lock(publishedMutex);
  for (const auto& [uuid, entry] : published) {
    RendererTransport transport;
    transport.uuid = uuid;
    transport.state = entry.state;
    transport.fromEvents = entry.fromEvents;
    transport.playedSincePlay = entry.playedSincePlay;
    transport.msSincePlay = entry.playSentMs < 0 ? -1 : now - entry.playSentMs;
    transport.refusal = entry.refusal;
    transport.refusalCode = entry.refusalCode;
    transport.gone = entry.streaming && entry.gone;
    result.push_back(std::move(transport));
  }
  return result;
}
