#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/failure_observer.h"
#include "core/host_identity.h"
#include "core/log.h"
#include "dlna/didl_lite.h"
#include "dlna/dlna.h"
#include "dlna/dlna_runtime.h"
#include "dlna/service_address.h"

namespace {

using ActionArguments = std::vector<std::pair<std::string, std::string>>;

// How a renderer answered one action.
struct ActionOutcome {
  bool ok = false;
  bool refused = false;  // a SOAP fault: it answered no
  int code = 0;          // its UPnP error code; 0: none
  std::string detail;    // for the log
};
using ActionDone = std::function<void(const ActionOutcome&)>;

struct ActionCall {
  DlnaRuntime* runtime;
  RendererReference renderer;
  std::string name;
  ActionArguments arguments;
  ActionDone then;  // UPnP thread, once the renderer answered (or never will)
  int retriesLeft = 0;
};

// A call that got no answer at all (the connection was refused or cut, as a
// busy renderer's web server sometimes does) goes again this much later, a
// few times; a renderer's refusal (a SOAP fault) is final.
constexpr guint kActionRetryMs = 250;
constexpr int kActionRetries = 2;
// A renderer that takes the connection and never answers is given this long
// for its address and Play together; the answer is dropped if it comes later.
constexpr auto kAnswerWait = std::chrono::milliseconds(20000);

void sendCall(std::unique_ptr<ActionCall> call);

gboolean resendCall(gpointer data) {
  sendCall(std::unique_ptr<ActionCall>(static_cast<ActionCall*>(data)));
  return G_SOURCE_REMOVE;
}

void actionAnswered(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<ActionCall> call(static_cast<ActionCall*>(data));
  GError* error = nullptr;
  // The action returned here belongs to the call; it is not released here.
  gupnp_service_proxy_call_action_finish(GUPNP_SERVICE_PROXY(source), result, &error);
  if (error && error->domain != GUPNP_CONTROL_ERROR && call->retriesLeft > 0) {
    writeLog("DLNA action " + call->name + " got no answer (" + error->message +
             "): sent again");
    g_error_free(error);
    --call->retriesLeft;
    GSource* timer = g_timeout_source_new(kActionRetryMs);
    g_source_set_callback(timer, resendCall, call.release(), nullptr);
    g_source_attach(timer, g_main_context_get_thread_default());
    g_source_unref(timer);
    return;
  }
  ActionOutcome outcome;
  outcome.ok = error == nullptr;
  if (error) {
    outcome.refused = error->domain == GUPNP_CONTROL_ERROR;
    outcome.code = outcome.refused ? error->code : 0;
    outcome.detail = "DLNA action " + call->name + " failed: " + error->message;
    writeLog(outcome.detail);
    // A refused play is shown to the user; a refused stop leaves nothing
    // playing to tell about.
    if (call->name != "Stop")
      call->runtime->watch.noteActionRefused(call->renderer->uuid, call->name, error->message,
                                             outcome.code);
    g_error_free(error);
  }
  if (call->then) call->then(outcome);
}

// UPnP thread: sends the call; its answer comes to actionAnswered.
void sendCall(std::unique_ptr<ActionCall> call) {
  GList* names = nullptr;
  GList* values = nullptr;
  std::vector<GValue*> owned;
  for (const auto& [argument, text] : call->arguments) {
    auto* value = g_new0(GValue, 1);
    g_value_init(value, G_TYPE_STRING);
    g_value_set_string(value, text.c_str());
    owned.push_back(value);
    names = g_list_append(names, const_cast<char*>(argument.c_str()));
    values = g_list_append(values, value);
  }
  GUPnPServiceProxyAction* action =
      gupnp_service_proxy_action_new_from_list(call->name.c_str(), names, values);
  g_list_free(names);
  g_list_free(values);
  for (GValue* value : owned) {
    g_value_unset(value);
    g_free(value);
  }
  GUPnPServiceProxy* proxy = call->renderer->avTransport;
  gupnp_service_proxy_call_action_async(proxy, action, nullptr, actionAnswered, call.release());
  gupnp_service_proxy_action_unref(action);
}

// Sends the AVTransport action NAME (from any thread, or on the UPnP thread
// itself); THEN runs on the UPnP thread once the renderer answered.
void sendAction(DlnaRuntime& runtime, const RendererReference& renderer, const std::string& name,
                const ActionArguments& arguments, ActionDone then) {
  auto call = std::make_unique<ActionCall>(
      ActionCall{&runtime, renderer, name, arguments, std::move(then), kActionRetries});
  if (runtime.thread.onThread()) {
    sendCall(std::move(call));
    return;
  }
  runtime.thread.post([call = std::shared_ptr<ActionCall>(std::move(call))]() mutable {
    sendCall(std::make_unique<ActionCall>(std::move(*call)));
  });
}

// gmediarender answers SetAVTransportURI before its player has taken the
// address: a Play right on that answer, or 20 ms after it, plays, but the
// renderer then hangs when it is ended and never says goodbye (the renderer
// namespace tests: a renderer switched off stayed listed, in every run);
// 50 ms after the answer it did not, in any run.
constexpr guint kPlaySettleMs = 50;

struct PlayStep {
  DlnaRuntime* runtime;
  RendererReference renderer;
  ActionDone then;
};

gboolean sendPlay(gpointer data) {
  auto* step = static_cast<PlayStep*>(data);
  sendAction(*step->runtime, step->renderer, "Play", {{"InstanceID", "0"}, {"Speed", "1"}},
             step->then);
  return G_SOURCE_REMOVE;
}

void releasePlayStep(gpointer data) { delete static_cast<PlayStep*>(data); }

// UPnP thread.
void playAfterSettling(DlnaRuntime& runtime, const RendererReference& renderer, ActionDone then) {
  GSource* source = g_timeout_source_new(kPlaySettleMs);
  g_source_set_callback(source, sendPlay, new PlayStep{&runtime, renderer, std::move(then)},
                        releasePlayStep);
  g_source_attach(source, g_main_context_get_thread_default());
  g_source_unref(source);
}

ChosenDeviceType chooseDeviceTypeFor(const DeviceTypeStore& store,
                                     const RendererDescription& renderer) {
  writeLog("Creating Didl for device...");
  writeLogText("Model Desc: ", renderer.modelDescription);
  writeLogText("Model Manu: ", renderer.manufacturer);
  writeLogText("Model Name: ", renderer.modelName);
  writeLogText("Friendly Name: ", renderer.friendlyName);
  return store.choose(renderer);
}

std::string streamAddress(const DlnaRuntime& runtime) {
  if (!runtime.serverAddress.empty()) return runtime.serverAddress;
  const auto bytes = localAddress();
  char text[32];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
  return text;
}

// The host of the renderer's description address: where its reads of the
// stream come from. The delivery sees an IPv6 peer without brackets.
std::string descriptionHost(const RendererReference& renderer) {
  const char* location = gupnp_service_info_get_location(GUPNP_SERVICE_INFO(renderer->avTransport));
  std::string_view host = addressHost(location ? location : "");
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  return std::string(host);
}

std::string refusedReason(const char* what, const ActionOutcome& outcome) {
  if (!outcome.refused) return "The TV did not answer";
  std::string reason = std::string("The TV refused ") + what;
  if (outcome.code > 0) reason += " (SOAP " + std::to_string(outcome.code) + ")";
  return reason;
}

RendererActionResult reportFailure(DlnaRuntime& runtime, int output, const std::string& uuid,
                                   const RendererActionResult& result) {
  runtime.observer.failed({FailureAudience::Log, output, result.reason,
                           "DLNA renderer " + uuid.substr(0, 255)});
  return result;
}

}  // namespace

RendererActionResult Dlna::play(int output, const std::string& rendererId) {
  DlnaRuntime& runtime = *runtime_;
  const DlnaRuntime::CallScope scope(runtime);
  if (!running()) return reportFailure(runtime, output, rendererId, {false, "DLNA is not running"});
  if (output < kFirstTvOutput || output > kLastTvOutput)
    return reportFailure(runtime, output, rendererId, {false, "No TV can play this output"});
  // Answers come on the UPnP thread: a wait there would never end.
  if (runtime.thread.onThread()) return {false, "DLNA cannot wait on its own thread"};
  // The reference keeps the renderer alive while it is played on, even when
  // it leaves the network meanwhile.
  const RendererReference renderer = runtime.findRenderer(rendererId);
  if (!renderer) return reportFailure(runtime, output, rendererId, {false, "The TV is not known"});

  const ChosenDeviceType chosen = chooseDeviceTypeFor(runtime.deviceTypes, renderer->description);
  const std::string url = liveStreamUrl(streamAddress(runtime), runtime.serverPort, output);
  const std::string didl =
      liveStreamDidl(chosen.entry.didlVariant, chosen.entry.protocolInfo, url, output);
  writeLogNumber("DLNA stream device index:", chosen.index);
  writeLog(chosen.entry.label);
  writeLog(didl);

  runtime.watch.watch(renderer, output);
  // On the UPnP thread, where the proxy lives, and queued before the
  // address is sent.
  runtime.thread.post([&runtime, renderer, output] {
    runtime.delivery.expectReader(output, descriptionHost(renderer));
  });
  const std::shared_ptr<PendingAnswer> answer = runtime.newAnswer();
  const ActionDone played = [answer](const ActionOutcome& outcome) {
    answer->give(outcome.ok ? RendererActionResult{true, ""}
                            : RendererActionResult{false, refusedReason("the stream", outcome)});
  };
  // Play goes once the renderer has answered SetAVTransportURI (it takes
  // the new address before it can play it), and the settle time after.
  sendAction(runtime, renderer, "SetAVTransportURI",
             {{"InstanceID", "0"}, {"CurrentURI", url}, {"CurrentURIMetaData", didl}},
             [&runtime, renderer, played](const ActionOutcome& outcome) {
               if (!outcome.ok) {
                 played(outcome);
                 return;
               }
               playAfterSettling(runtime, renderer, played);
             });
  const RendererActionResult result = answer->wait(kAnswerWait);
  runtime.watch.noteFailure(renderer->uuid, result.reason);
  if (!result.ok) return reportFailure(runtime, output, rendererId, result);
  return result;
}

RendererActionResult Dlna::stop(const std::string& rendererId) {
  DlnaRuntime& runtime = *runtime_;
  const DlnaRuntime::CallScope scope(runtime);
  if (!running()) return {false, "DLNA is not running"};
  if (runtime.thread.onThread()) return {false, "DLNA cannot wait on its own thread"};
  const RendererReference renderer = runtime.findRenderer(rendererId);
  if (!renderer) return reportFailure(runtime, -1, rendererId, {false, "The TV is not known"});
  runtime.watch.noteStopped(renderer->uuid);
  const std::shared_ptr<PendingAnswer> answer = runtime.newAnswer();
  sendAction(runtime, renderer, "Stop", {{"InstanceID", "0"}},
             [answer](const ActionOutcome& outcome) {
               answer->give(outcome.ok
                                ? RendererActionResult{true, ""}
                                : RendererActionResult{false, refusedReason("to stop", outcome)});
             });
  const RendererActionResult result = answer->wait(kAnswerWait);
  if (!result.ok) return reportFailure(runtime, -1, rendererId, result);
  return result;
}
