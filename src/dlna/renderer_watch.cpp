/*
 * Follows the playback state of renderers on the UPnP thread and keeps a copy that other threads
 * can read. watch() resets the copy under publishedMutex_ and posts subscribe(), which opens the
 * event subscription and starts two timers. States then come from LastChange events or, while none
 * arrive, from GetTransportInfo answers; both pass through publishState(), which tells the
 * listener of changes. A one-second timer also feeds RendererGoneRule with the state of the stream
 * connection. The watches_ map has no lock and belongs to the UPnP thread; callbacks look their
 * watch up by UUID each time, since it may have been erased.
 */
#include "dlna/renderer_watch.h"

#include <algorithm>

#include "core/log.h"
#include "dlna/live_stream_handler.h"
#include "dlna/upnp_thread.h"
#include "platform/clock.h"

namespace {

// The renderer sends its first event right after the subscription; without
// one by then its events are taken not to come.
constexpr guint kFirstEventWaitMs = 3000;
// The log text in startPolling names this period, so the two must change together.
constexpr guint kPollPeriodMs = 2000;
// How often the stream connection of a renderer played on is looked at.
constexpr guint kLivenessPeriodMs = 1000;
constexpr std::size_t kMaxRefusalText = 200;

using Key = RendererWatch::Key;
using Watch = RendererWatch::Watch;

// The source is attached to the calling thread's default context, so a timer started on the UPnP
// thread fires there. The caller keeps a reference for endTimer. The key is not freed with the
// source and must outlive it.
GSource* startTimer(guint ms, GSourceFunc callback, Key* key) {
  GSource* source = g_timeout_source_new(ms);
  g_source_set_callback(source, callback, key, nullptr);
  g_source_attach(source, g_main_context_get_thread_default());
  return source;
}

// Clears the caller's pointer too, so a second call does nothing; lastChanged relies on that, as
// it calls this on every event.
void endTimer(GSource*& source) {
  if (!source) return;
  g_source_destroy(source);
  g_source_unref(source);
  source = nullptr;
}

void transportInfoAnswered(GObject* proxy, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Key> key(static_cast<Key*>(data));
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
  // endWatch cancelled this call, so its watch is closed. Leaving here keeps the late result away
  // from a newer watch of the same UUID.
  if (cancelled) {
    g_free(state);
    return;
  }
  RendererWatch& owner = *key->owner;
  Watch* watch = owner.watchOf(key->uuid);
  if (watch) {
    // Cleared after failures too; otherwise askTransportInfo would not ask this renderer again.
    watch->pollInFlight = false;
    if (answered)
      watch->goneRule.answered();
    else
      watch->goneRule.unreachable();
    owner.publishGone(key->uuid, watch->goneRule.gone(clockMs()));
  }
  // Events that came meanwhile are newer than this answer.
  if (watch && !watch->eventSeen && state && plausibleTransportState(state)) {
    owner.publishState(key->uuid, state, false);
  }
  g_free(state);
}

// The timer keeps ticking while an answer is pending, but askTransportInfo then sends nothing, so
// a slow renderer has one open question at most.
gboolean pollTick(gpointer data) {
  auto* key = static_cast<Key*>(data);
  if (Watch* watch = key->owner->watchOf(key->uuid)) key->owner->askTransportInfo(*watch);
  return G_SOURCE_CONTINUE;
}

// Every second: a renderer played on whose stream connection is gone is
// asked whether it is still there.
gboolean livenessTick(gpointer data) {
  auto* key = static_cast<Key*>(data);
  RendererWatch& owner = *key->owner;
  Watch* watch = owner.watchOf(key->uuid);
  if (!watch) return G_SOURCE_REMOVE;
  const int64_t now = clockMs();
  if (watch->goneRule.check(now, owner.streamConnectionOpen(key->uuid))) {
    // If a poll is already open, nothing new is sent and pollSentMs keeps the older time. With a
    // poll sent at 10000 and this tick at 10900, the wait counts from 10000 and runs out at 14000.
    owner.askTransportInfo(*watch);
    watch->goneRule.asked(watch->pollSentMs);
  }
  owner.publishGone(key->uuid, watch->goneRule.gone(now));
  return G_SOURCE_CONTINUE;
}

gboolean firstEventOverdue(gpointer data) {
  auto* key = static_cast<Key*>(data);
  Watch* watch = key->owner->watchOf(key->uuid);
  if (!watch) return G_SOURCE_REMOVE;
  // GLib holds the source while it runs; ours goes here.
  g_source_unref(watch->firstEventTimer);
  watch->firstEventTimer = nullptr;
  if (!watch->eventSeen) key->owner->startPolling(*watch);
  return G_SOURCE_REMOVE;
}

// An event without a state still proves that events arrive, so it ends the polling and counts as a
// sign of life. Once eventSeen is set, a poll answer still under way no longer overwrites the
// state.
void lastChanged(GUPnPServiceProxy*, const char*, GValue* value, gpointer data) {
  auto* key = static_cast<Key*>(data);
  Watch* watch = key->owner->watchOf(key->uuid);
  if (!watch) return;
  watch->eventSeen = true;
  watch->goneRule.answered();
  endTimer(watch->firstEventTimer);
  endTimer(watch->pollTimer);
  const char* text = G_VALUE_HOLDS_STRING(value) ? g_value_get_string(value) : nullptr;
  if (!text) return;
  // Events that change other variables only carry no TransportState.
  if (const auto state = lastChangeTransportState(text))
    key->owner->publishState(key->uuid, *state, true);
}

void subscriptionLost(GUPnPServiceProxy*, GError* error, gpointer data) {
  auto* key = static_cast<Key*>(data);
  Watch* watch = key->owner->watchOf(key->uuid);
  if (!watch) return;
  writeLogText("DLNA transport events lost: ", error ? error->message : "");
  // With the flag cleared, poll answers are published again. Should events resume, the next one
  // ends the polling.
  watch->eventSeen = false;
  key->owner->startPolling(*watch);
}

// Detaches the timers and handlers that hold the key as their data, so it must run before the
// Watch that owns the key is erased. An open GetTransportInfo call has its own copy of the key and
// ends through the cancellable.
void endWatch(Watch& watch) {
  endTimer(watch.firstEventTimer);
  endTimer(watch.pollTimer);
  endTimer(watch.livenessTimer);
  g_cancellable_cancel(watch.cancellable);
  g_clear_object(&watch.cancellable);
  if (watch.proxy) {
    gupnp_service_proxy_remove_notify(watch.proxy, "LastChange", lastChanged, watch.key.get());
    g_signal_handlers_disconnect_by_data(watch.proxy, watch.key.get());
    gupnp_service_proxy_set_subscribed(watch.proxy, FALSE);
    g_clear_object(&watch.proxy);
  }
}

}  // namespace

RendererWatch::RendererWatch(UpnpThread& thread, LiveDelivery& delivery,
                             std::function<bool(const RendererReference&)> stillKnown)
    : thread_(thread), delivery_(delivery), stillKnown_(std::move(stillKnown)) {}

void RendererWatch::publishState(const std::string& uuid, const std::string& state,
                                 bool fromEvents) {
  bool changed = false;
  {
    std::lock_guard lock(publishedMutex_);
    auto it = published_.find(uuid);
    // No entry means the renderer was forgotten; a late report must not bring it back.
    if (it == published_.end()) return;
    changed = it->second.state != state;
    it->second.state = state;
    it->second.fromEvents = fromEvents;
    // Set even when the state is unchanged. After a second Play to a renderer already PLAYING,
    // watch() has cleared this flag but kept the state, so the next PLAYING report sets it without
    // calling the listener.
    if (state == "PLAYING") it->second.playedSincePlay = true;
  }
  if (!changed) return;
  // The listener is copied and then called with neither mutex held, so it can call transports() or
  // setListener() without a deadlock.
  TransportChangeListener listener;
  {
    std::lock_guard lock(listenerMutex_);
    listener = listener_;
  }
  if (listener) listener(uuid, state);
}

// Called at least once a second for a watched renderer, so it returns early when nothing changed
// and the log gets one line per change.
void RendererWatch::publishGone(const std::string& uuid, bool gone) {
  std::lock_guard lock(publishedMutex_);
  auto it = published_.find(uuid);
  if (it == published_.end() || it->second.gone == gone) return;
  it->second.gone = gone;
  writeLogText(gone ? "DLNA renderer went away: " : "DLNA renderer answers again: ", uuid);
}

// Open unless the renderer streams and its output has no stream response.
bool RendererWatch::streamConnectionOpen(const std::string& uuid) const {
  int output = -1;
  {
    std::lock_guard lock(publishedMutex_);
    auto it = published_.find(uuid);
    // A renderer told to stop counts as open, which resets its gone rule instead of holding the
    // closed stream against it.
    if (it == published_.end() || !it->second.streaming) return true;
    output = it->second.output;
  }
  return delivery_.connectionCount(output) > 0;
}

RendererWatch::Watch* RendererWatch::watchOf(const std::string& uuid) {
  auto it = watches_.find(uuid);
  return it == watches_.end() ? nullptr : &it->second;
}

void RendererWatch::askTransportInfo(Watch& watch) {
  if (watch.pollInFlight) return;
  watch.pollInFlight = true;
  watch.pollSentMs = clockMs();
  GUPnPServiceProxyAction* action =
      gupnp_service_proxy_action_new("GetTransportInfo", "InstanceID", G_TYPE_STRING, "0", nullptr);
  // The answer's callback takes the copy back.
  auto key = std::make_unique<Key>(*watch.key);
  // The callback needs its own key because forget() can free the watch's key before the answer
  // arrives.
  gupnp_service_proxy_call_action_async(watch.proxy, action, watch.cancellable,
                                        transportInfoAnswered, key.release());
  gupnp_service_proxy_action_unref(action);
}

void RendererWatch::startPolling(Watch& watch) {
  if (watch.pollTimer) return;
  writeLogText("DLNA: no transport events, asking every 2 s: ", watch.key->uuid);
  // The first question goes out at once, so the state does not have to wait for the first tick two
  // seconds later.
  askTransportInfo(watch);
  watch.pollTimer = startTimer(kPollPeriodMs, pollTick, watch.key.get());
}

void RendererWatch::subscribe(const RendererReference& renderer) {
  // A repeated play keeps the existing subscription. A renderer without avTransport keeps its
  // published entry but gets no watch, so no state is ever reported for it.
  if (watches_.count(renderer->uuid) || !renderer->avTransport) return;
  // Gone while this waited for the thread: its removal has passed already.
  if (!stillKnown_(renderer)) return;
  Watch& watch = watches_[renderer->uuid];
  watch.key = std::make_unique<Key>(Key{this, renderer->uuid});
  watch.proxy = GUPNP_SERVICE_PROXY(g_object_ref(renderer->avTransport));
  watch.cancellable = g_cancellable_new();
  // Both handlers are connected before subscribing, so the first event finds them and can end the
  // three-second timer.
  gupnp_service_proxy_add_notify(watch.proxy, "LastChange", G_TYPE_STRING, lastChanged,
                                 watch.key.get());
  g_signal_connect(watch.proxy, "subscription-lost", G_CALLBACK(subscriptionLost),
                   watch.key.get());
  gupnp_service_proxy_set_subscribed(watch.proxy, TRUE);
  watch.firstEventTimer = startTimer(kFirstEventWaitMs, firstEventOverdue, watch.key.get());
  watch.livenessTimer = startTimer(kLivenessPeriodMs, livenessTick, watch.key.get());
}

void RendererWatch::watch(const RendererReference& renderer, int output) {
  if (!renderer) return;
  {
    // The entry has to exist before subscribe() runs, because publishState drops reports that have
    // none. The last known state is kept across plays; the results of the previous play are
    // cleared.
    std::lock_guard lock(publishedMutex_);
    Published& entry = published_[renderer->uuid];
    entry.output = output;
    entry.playSentMs = clockMs();
    entry.playedSincePlay = false;
    entry.refusal.clear();
    entry.refusalCode = 0;
    entry.failure.clear();
    entry.streaming = true;
    entry.gone = false;
  }
  // Posted after the lock is released: when the caller is on the UPnP thread, post runs
  // subscribe() before it returns.
  thread_.post([this, renderer] { subscribe(renderer); });
}

void RendererWatch::noteActionRefused(const std::string& uuid, const std::string& action,
                                      const std::string& reason, int code) {
  std::lock_guard lock(publishedMutex_);
  auto it = published_.find(uuid);
  if (it == published_.end()) return;
  // The limit of 200 bytes covers the action name and the reason together.
  it->second.refusal = (action + ": " + reason).substr(0, kMaxRefusalText);
  it->second.refusalCode = code;
}

void RendererWatch::noteFailure(const std::string& uuid, const std::string& reason) {
  std::lock_guard lock(publishedMutex_);
  auto it = published_.find(uuid);
  if (it != published_.end()) it->second.failure = reason;
}

// The watch and its subscription stay, so the listener still hears of later state changes.
void RendererWatch::noteStopped(const std::string& uuid) {
  std::lock_guard lock(publishedMutex_);
  auto it = published_.find(uuid);
  if (it == published_.end()) return;
  it->second.output = -1;
  it->second.streaming = false;
  it->second.gone = false;
}

// An empty function turns the calls off. A publishState that has already copied the old listener
// can still call it after this returns.
void RendererWatch::setListener(TransportChangeListener listener) {
  std::lock_guard lock(listenerMutex_);
  listener_ = std::move(listener);
}

void RendererWatch::forget(const std::string& uuid) {
  if (auto it = watches_.find(uuid); it != watches_.end()) {
    endWatch(it->second);
    watches_.erase(it);
  }
  // With the entry gone too, the renderer disappears from transports(), and a later play starts
  // with an empty state.
  std::lock_guard lock(publishedMutex_);
  published_.erase(uuid);
}

void RendererWatch::forgetAll() {
  for (auto& [uuid, watch] : watches_) endWatch(watch);
  watches_.clear();
  std::lock_guard lock(publishedMutex_);
  published_.clear();
}

std::vector<RendererTransport> RendererWatch::transports() const {
  const int64_t now = clockMs();
  std::vector<RendererTransport> result;
  std::lock_guard lock(publishedMutex_);
  for (const auto& [uuid, entry] : published_) {
    RendererTransport transport;
    transport.uuid = uuid;
    transport.output = entry.output;
    transport.state = entry.state;
    transport.fromEvents = entry.fromEvents;
    transport.playedSincePlay = entry.playedSincePlay;
    // A Play sent at 10000 and read at 12500 gives 2500.
    transport.msSincePlay = entry.playSentMs < 0 ? -1 : now - entry.playSentMs;
    transport.refusal = entry.refusal;
    transport.refusalCode = entry.refusalCode;
    transport.failure = entry.failure;
    // After noteStopped, a failed poll can still set the gone flag until the next liveness tick
    // resets the rule; testing streaming keeps a stopped renderer from showing as gone.
    transport.gone = entry.streaming && entry.gone;
    result.push_back(std::move(transport));
  }
  return result;
}
