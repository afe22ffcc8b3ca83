#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/host_identity.h"
#include "core/log.h"
#include "dlna/didl_lite.h"
#include "dlna/dlna.h"
#include "dlna/dlna_runtime.h"
#include "dlna/live_stream_handler.h"
#include "dlna/renderer_watch.h"
#include "dlna/service_address.h"
#include "dlna/upnp_thread.h"
#include "platform/clock.h"
#include "platform/dialogs.h"

namespace {

using ActionArguments = std::vector<std::pair<std::string, std::string>>;

struct ActionCall {
  RendererReference renderer;
  std::string name;
  ActionArguments arguments;
  std::function<void()> then;  // UPnP thread, once the renderer answered
  int retriesLeft = 0;
};

// A call that got no answer at all (the connection was refused or cut, as a
// busy renderer's web server sometimes does) goes again this much later, a
// few times; a renderer's refusal (a SOAP fault) is final.
constexpr guint kActionRetryMs = 250;
constexpr int kActionRetries = 2;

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
  if (error) {
    writeLog("DLNA action " + call->name + " failed: " + error->message);
    // A refused play is shown to the user; a refused stop leaves nothing
    // playing to tell about.
    const int code = error->domain == GUPNP_CONTROL_ERROR ? error->code : 0;
    if (call->name != "Stop")
      noteActionRefused(call->renderer->uuid, call->name, error->message, code);
    g_error_free(error);
  }
  if (call->then) call->then();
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

// Sends the AVTransport action NAME without waiting for its answer; THEN
// runs on the UPnP thread once the renderer answered (whatever it said).
void sendAction(const RendererReference& renderer, const std::string& name,
                const ActionArguments& arguments, std::function<void()> then = nullptr) {
  postToUpnpThread([renderer, name, arguments, then = std::move(then)] {
    sendCall(std::make_unique<ActionCall>(
        ActionCall{renderer, name, arguments, then, kActionRetries}));
  });
}

// gmediarender answers SetAVTransportURI before its player has taken the
// address: a Play right on that answer, or 20 ms after it, plays, but the
// renderer then hangs when it is ended and never says goodbye (the renderer
// namespace tests: a renderer switched off stayed listed, in every run);
// 50 ms after the answer it did not, in any run.
constexpr guint kPlaySettleMs = 50;

gboolean sendPlay(gpointer data) {
  sendAction(*static_cast<RendererReference*>(data), "Play", {{"InstanceID", "0"}, {"Speed", "1"}});
  return G_SOURCE_REMOVE;
}

void releaseRenderer(gpointer data) { delete static_cast<RendererReference*>(data); }

// UPnP thread.
void playAfterSettling(const RendererReference& renderer) {
  GSource* source = g_timeout_source_new(kPlaySettleMs);
  g_source_set_callback(source, sendPlay, new RendererReference(renderer), releaseRenderer);
  g_source_attach(source, g_main_context_get_thread_default());
  g_source_unref(source);
}

RendererReference findRenderer(const std::string& rendererId) {
  DlnaRuntime& runtime = dlnaRuntime();
  std::lock_guard lock(runtime.mapMutex);
  for (const auto& renderer : runtime.renderers) {
    if (renderer->uuid == rendererId) return renderer;
  }
  return nullptr;
}

// Makes the renderer with RENDERERID the current renderer.
bool selectRenderer(const std::string& rendererId) {
  RendererReference renderer = findRenderer(rendererId);
  if (!renderer) {
    std::fputs("Couldn't find device\n", stdout);
    return false;
  }
  DlnaRuntime& runtime = dlnaRuntime();
  std::lock_guard lock(runtime.currentMutex);
  runtime.currentRenderer = renderer;
  return true;
}

ChosenDeviceType chooseDeviceTypeFor(const RendererDescription& renderer) {
  if (dlnaDebugMode) {
    platform::messageBox(renderer.modelDescription, "model description");
    platform::messageBox(renderer.manufacturer, "manufacturer");
    platform::messageBox(renderer.modelName, "model name");
    platform::messageBox(renderer.friendlyName, "friendly name");
  }
  writeLog("Creating Didl for device...");
  writeLogText("Model Desc: ", renderer.modelDescription);
  writeLogText("Model Manu: ", renderer.manufacturer);
  writeLogText("Model Name: ", renderer.modelName);
  writeLogText("Friendly Name: ", renderer.friendlyName);
  ChosenDeviceType chosen = chooseFromDeviceTypeTable(renderer);
  if (dlnaDebugMode) {
    platform::messageBox(std::string(1, static_cast<char>('0' + chosen.index)), "Chose:");
  }
  return chosen;
}

std::string streamAddress() {
  const DlnaRuntime& runtime = dlnaRuntime();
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

}  // namespace

bool dlnaPlay(int output, const std::string& rendererId) {
  DlnaRuntime& runtime = dlnaRuntime();
  if (!runtime.started.load()) return false;
  if (!selectRenderer(rendererId)) return false;
  setCurrentOutput(output);

  // The reference keeps the renderer alive; the lock is not held through the
  // debug boxes and the wait below, which would stall the UPnP thread when a
  // renderer leaves meanwhile.
  RendererReference renderer;
  {
    std::lock_guard lock(runtime.currentMutex);
    renderer = runtime.currentRenderer;
  }
  if (!renderer) {
    std::fputs("No renderer selected\n", stdout);
    return false;
  }
  const ChosenDeviceType chosen = chooseDeviceTypeFor(renderer->description);
  const std::string url = liveStreamUrl(streamAddress(), runtime.serverPort);
  const std::string didl = liveStreamDidl(chosen.entry.didlVariant, chosen.entry.protocolInfo, url);
  if (dlnaDebugMode) platform::messageBox(didl, "DIDL");
  writeLogNumber("DLNA stream device index:", chosen.index);
  writeLog(chosen.entry.label);
  writeLog(didl);

  if (!renderer->avTransport) return true;
  watchRenderer(renderer);
  // On the UPnP thread, where the proxy lives, and queued before the
  // address is sent.
  postToUpnpThread([renderer, output] { expectLiveReader(output, descriptionHost(renderer)); });
  // Play goes once the renderer has answered SetAVTransportURI (it takes
  // the new address before it can play it), and the settle time after.
  sendAction(renderer, "SetAVTransportURI",
             {{"InstanceID", "0"}, {"CurrentURI", url}, {"CurrentURIMetaData", didl}},
             [renderer] { playAfterSettling(renderer); });
  return true;
}

bool dlnaStopRenderer(const std::string& rendererId) {
  DlnaRuntime& runtime = dlnaRuntime();
  if (!runtime.started.load()) return false;
  // The renderers-changed callback stays: clearing it here would freeze the
  // renderer list after the first stop.
  if (!selectRenderer(rendererId)) return false;
  RendererReference renderer;
  {
    std::lock_guard lock(runtime.currentMutex);
    renderer = runtime.currentRenderer;
  }
  if (!renderer) {
    std::fputs("No renderer selected\n", stdout);
    return false;
  }
  noteRendererStopped(renderer->uuid);
  if (renderer->avTransport) sendAction(renderer, "Stop", {{"InstanceID", "0"}});
  return true;
}
