/*
 * Keeps runtime.renderers in step with the media renderers on the network, on the UPnP thread.
 * startControlPoint connects two signals. A root device that arrives or leaves is walked with its
 * embedded devices, and those that pass isMediaRenderer go to rendererAdded or rendererRemoved;
 * our own media server is skipped. An arriving renderer is stored when it has an AVTransport
 * service whose addresses lie on the host of its description. Both paths change the vector under
 * mapMutex and then call relist, which rebuilds the list clients read.
 */
#include <algorithm>

#include "core/log.h"
#include "dlna/dlna_runtime.h"
#include "dlna/service_address.h"

namespace {

constexpr const char* kRendererType = "urn:schemas-upnp-org:device:MediaRenderer";
constexpr const char* kAvTransport = "urn:schemas-upnp-org:service:AVTransport:1";

// A description field from the network, cut to the 255 characters the
// device fields hold: the regex matcher recurses once per character, so an
// endless field from a hostile device must not reach it.
std::string takeText(char* text) {
  std::string result = text ? text : "";
  g_free(text);
  if (result.size() > 255) result.resize(255);
  return result;
}

// The bare UUID, the form in which renderers are stored and compared: "uuid:12ab" becomes "12ab",
// and a device without a UDN gives an empty string. ownUuid has no prefix either, so isOwnDevice
// can compare the two directly.
std::string uuidOf(GUPnPDeviceInfo* device) {
  const char* udn = gupnp_device_info_get_udn(device);
  std::string uuid = udn ? udn : "";
  if (uuid.rfind("uuid:", 0) == 0) uuid.erase(0, 5);
  return uuid;
}

bool hasService(GUPnPDeviceInfo* device, const char* type) {
  GUPnPServiceInfo* service = gupnp_device_info_get_service(device, type);
  if (!service) return false;
  // The lookup hands over a reference; it is dropped at once, as just the presence of the service
  // matters here.
  g_object_unref(service);
  return true;
}

bool isMediaRenderer(GUPnPDeviceInfo* device) {
  const char* type = gupnp_device_info_get_device_type(device);
  // A prefix test: kRendererType stops before the version, so "...MediaRenderer:1" and
  // "...MediaRenderer:2" both pass.
  return type && std::string(type).rfind(kRendererType, 0) == 0 &&
         hasService(device, "urn:schemas-upnp-org:service:ConnectionManager:1") &&
         hasService(device, "urn:schemas-upnp-org:service:RenderingControl:1");
}

std::string takeUrl(char* url) {
  std::string result = url ? url : "";
  g_free(url);
  return result;
}

// A description names the addresses our SOAP calls, event subscriptions and
// service description fetches go to; any host but the one the description
// came from (another machine, our own loopback) is refused, and the
// renderer is then taken as one without that service.
bool serviceOnDeviceHost(GUPnPDeviceInfo* device, GUPnPServiceInfo* service) {
  const char* location = gupnp_device_info_get_location(device);
  const std::string description = location ? location : "";
  // takeUrl copies each address and frees the library's string, so the early return below has
  // nothing left to release.
  const std::pair<const char*, std::string> addresses[] = {
      {"control", takeUrl(gupnp_service_info_get_control_url(service))},
      {"event subscription", takeUrl(gupnp_service_info_get_event_subscription_url(service))},
      {"service description", takeUrl(gupnp_service_info_get_scpd_url(service))},
  };
  for (const auto& [what, address] : addresses) {
    if (onDescriptionHost(address, description)) continue;
    writeLogText("DLNA: renderer refused, its AVTransport " + std::string(what) +
                     " address is not on the host of its description " +
                     description.substr(0, 255) + ": ",
                 address.substr(0, 255));
    return false;
  }
  return true;
}

void rendererAdded(DlnaRuntime& runtime, GUPnPDeviceInfo* device) {
  GUPnPServiceInfo* avTransport = gupnp_device_info_get_service(device, kAvTransport);
  // Drops the reference and sets the pointer to null, so a refused service is handled below just
  // like a missing one.
  if (avTransport && !serviceOnDeviceHost(device, avTransport)) g_clear_object(&avTransport);
  if (avTransport) {
    auto renderer = std::make_shared<KnownRenderer>();
    renderer->uuid = uuidOf(device);
    const char* type = gupnp_device_info_get_device_type(device);
    renderer->description.deviceType = type ? type : "";
    renderer->description.friendlyName = takeText(gupnp_device_info_get_friendly_name(device));
    renderer->description.manufacturer = takeText(gupnp_device_info_get_manufacturer(device));
    renderer->description.modelDescription =
        takeText(gupnp_device_info_get_model_description(device));
    renderer->description.modelName = takeText(gupnp_device_info_get_model_name(device));
    // The reference from the lookup above passes to the KnownRenderer, whose destructor releases
    // it; it must not be released here as well.
    renderer->avTransport = GUPNP_SERVICE_PROXY(avTransport);
    renderer->thread = &runtime.thread;
    // The renderer is filled in completely before the lock is taken, so other threads see it whole
    // or not at all. The lock has to end before relist, which takes the same mutex.
    std::lock_guard lock(runtime.mapMutex);
    auto it = std::find_if(runtime.renderers.begin(), runtime.renderers.end(),
                           [&](const RendererReference& r) { return r->uuid == renderer->uuid; });
    // A device announced again under a known UUID takes over its old place, which keeps the order
    // of the list. It is a new object, so stillKnown turns false for references to the old one.
    if (it != runtime.renderers.end()) {
      *it = renderer;
    } else {
      runtime.renderers.push_back(renderer);
    }
  }
  runtime.relist();
}

void rendererRemoved(DlnaRuntime& runtime, GUPnPDeviceInfo* device) {
  const std::string uuid = uuidOf(device);
  {
    std::lock_guard lock(runtime.mapMutex);
    std::erase_if(runtime.renderers, [&](const RendererReference& r) { return r->uuid == uuid; });
  }
  // Comes after the removal and outside the lock: the watch holds a callback to stillKnown, which
  // takes mapMutex itself and by now no longer finds the renderer.
  runtime.watch.forget(uuid);
  runtime.relist();
}

// The root device and its embedded devices, each handed to ACT when it is a
// media renderer.
void forEachRenderer(DlnaRuntime& runtime, GUPnPDeviceInfo* device,
                     void (*act)(DlnaRuntime&, GUPnPDeviceInfo*)) {
  if (isMediaRenderer(device)) act(runtime, device);
  GList* embedded = gupnp_device_info_list_devices(device);
  for (GList* item = embedded; item; item = item->next) {
    forEachRenderer(runtime, GUPNP_DEVICE_INFO(item->data), act);
  }
  // The list and the reference held by each item belong to the caller, so both are freed once the
  // recursion is done with them.
  g_list_free_full(embedded, g_object_unref);
}

bool isOwnDevice(const DlnaRuntime& runtime, GUPnPDeviceProxy* proxy) {
  return uuidOf(GUPNP_DEVICE_INFO(proxy)) == runtime.ownUuid;
}

void onDeviceAvailable(GUPnPControlPoint*, GUPnPDeviceProxy* proxy, gpointer data) {
  auto& runtime = *static_cast<DlnaRuntime*>(data);
  if (isOwnDevice(runtime, proxy)) return;
  forEachRenderer(runtime, GUPNP_DEVICE_INFO(proxy), rendererAdded);
}

void onDeviceUnavailable(GUPnPControlPoint*, GUPnPDeviceProxy* proxy, gpointer data) {
  auto& runtime = *static_cast<DlnaRuntime*>(data);
  if (isOwnDevice(runtime, proxy)) return;
  forEachRenderer(runtime, GUPNP_DEVICE_INFO(proxy), rendererRemoved);
}

}  // namespace

void startControlPoint(DlnaRuntime& runtime) {
  // This target reports root devices; renderers embedded in them are reached through
  // forEachRenderer.
  runtime.controlPoint = gupnp_control_point_new(runtime.context, "upnp:rootdevice");
  g_signal_connect(runtime.controlPoint, "device-proxy-available", G_CALLBACK(onDeviceAvailable),
                   &runtime);
  g_signal_connect(runtime.controlPoint, "device-proxy-unavailable",
                   G_CALLBACK(onDeviceUnavailable), &runtime);
  // Browsing starts after both handlers are connected, so that no device is reported before
  // someone listens.
  gssdp_resource_browser_set_active(GSSDP_RESOURCE_BROWSER(runtime.controlPoint), TRUE);
}

void stopControlPoint(DlnaRuntime& runtime) {
  // Null when the control point was not started or has been stopped already, so a repeated stop
  // does nothing.
  if (!runtime.controlPoint) return;
  gssdp_resource_browser_set_active(GSSDP_RESOURCE_BROWSER(runtime.controlPoint), FALSE);
  // A handler is found by its function and its data together, so both must be the same as in the
  // connect call.
  g_signal_handlers_disconnect_by_func(runtime.controlPoint, reinterpret_cast<gpointer>(onDeviceAvailable), &runtime);
  g_signal_handlers_disconnect_by_func(runtime.controlPoint, reinterpret_cast<gpointer>(onDeviceUnavailable), &runtime);
  g_clear_object(&runtime.controlPoint);
}
