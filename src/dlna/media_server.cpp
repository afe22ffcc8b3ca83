/*
 * Brings up a UPnP media server on one network context and takes it down again, answering the SOAP
 * actions of its ContentDirectory and ConnectionManager services. Starting opens the context,
 * writes the description files into a temporary folder, builds the root device from them, connects
 * the action handlers and only then announces the device. Browse and Search calls have their
 * arguments read out of the action, go to the content directory functions and come back through
 * one shared answer routine; the remaining actions return constants. Everything created is kept in
 * the DlnaRuntime passed in, which must outlive the server because Browse and the live delivery
 * are reached through it.
 */
#include <glib/gstdio.h>
#include <libsoup/soup.h>

#include <fstream>
#include <optional>

#include "core/log.h"
#include "core/settings.h"
#include "dlna/content_directory.h"
#include "dlna/content_file_handler.h"
#include "dlna/dlna_runtime.h"
#include "dlna/media_server_description.h"
#include "dlna/peer_body_limits.h"

namespace {

// These names are used for writing, hosting and deleting alike. A further file must also join the
// list in removeDescriptionFolder, or the folder is not empty when it is to be removed and stays
// behind.
constexpr const char* kDescriptionFile = "description.xml";
constexpr const char* kConnectionManagerFile = "ConnectionManager.xml";
constexpr const char* kContentDirectoryFile = "ContentDirectory.xml";

// A path that cannot be opened needs no test of its own: the stream is then already in a failed
// state, the output does nothing and the result is false.
bool writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  return static_cast<bool>(out);
}

// Whether the request names the argument at all; the stack reads an absent
// argument as an empty one.
bool argumentPresent(GUPnPServiceAction* action, const char* name) {
  // The message comes with a reference of its own, which is dropped below once the body has been
  // searched.
  SoupServerMessage* message = gupnp_service_action_get_message(action);
  if (!message) return false;
  SoupMessageBody* body = soup_server_message_get_request_body(message);
  bool present = false;
  if (body && body->data) {
    const std::string text(body->data, static_cast<std::size_t>(body->length));
    const std::string open = std::string("<") + name;
    for (std::size_t at = text.find(open); at != std::string::npos && !present;
         at = text.find(open, at + 1)) {
      // The character after the name tells a whole tag from a longer one: looking for Filter,
      // "<Filter>" and "<Filter/>" match, while "<FilterMode>" yields 'M' and the search goes on
      // one character later. A name that ends the text yields '\0' and does not count.
      const char next = at + open.size() < text.size() ? text[at + open.size()] : '\0';
      present = next == '>' || next == '/' || next == ' ';
    }
  }
  g_object_unref(message);
  return present;
}

// Keeps two cases apart: nullopt when the request does not name the argument, an empty string when
// it names it without a value. ObjectID and ContainerID are passed on with that difference; the
// other callers fold both into "".
std::optional<std::string> stringArgument(GUPnPServiceAction* action, const char* name) {
  if (!argumentPresent(action, name)) return std::nullopt;
  GValue value = G_VALUE_INIT;
  g_value_init(&value, G_TYPE_STRING);
  gupnp_service_action_get_value(action, name, &value);
  const char* text = g_value_get_string(&value);
  std::string result = text ? text : "";
  g_value_unset(&value);
  return result;
}

// Absent, empty and non-numeric arguments all come out as 0, and digits are read up to the first
// other character: "25" gives 25, "12x" gives 12, "x" gives 0.
unsigned unsignedArgument(GUPnPServiceAction* action, const char* name) {
  const auto text = stringArgument(action, name);
  if (!text || text->empty()) return 0;
  return static_cast<unsigned>(g_ascii_strtoull(text->c_str(), nullptr, 10));
}

// The request's local address first (unless it is the wildcard), then the
// server's own; the port the request came in on.
void requestAddresses(const DlnaRuntime& runtime, GUPnPServiceAction* action,
                      BrowseRequest& request) {
  // This port stays in place when the request has no message or its local address is not an
  // internet address.
  request.port = runtime.serverPort;
  SoupServerMessage* message = gupnp_service_action_get_message(action);
  GSocketAddress* local = message ? soup_server_message_get_local_address(message) : nullptr;
  if (local && G_IS_INET_SOCKET_ADDRESS(local)) {
    auto* inet = G_INET_SOCKET_ADDRESS(local);
    request.port = g_inet_socket_address_get_port(inet);
    char* text = g_inet_address_to_string(g_inet_socket_address_get_address(inet));
    if (text && std::string(text) != "0.0.0.0") request.addresses.push_back(text);
    g_free(text);
  }
  // Released only now, because the local address read above belongs to the message.
  if (message) g_object_unref(message);
  // Leaves no duplicate. A request that came in on the server's own address A gives the list A;
  // one that came in on another address B gives B, A; one on the wildcard gives A alone.
  if (request.addresses.empty() || request.addresses.front() != runtime.serverAddress) {
    request.addresses.push_back(runtime.serverAddress);
  }
}

// Ends the action exactly once, with either an error or a success, so a handler must not touch the
// action after calling this. A failure without a code of its own (errorCode 0) is sent as 501.
void answer(GUPnPServiceAction* action, const ContentDirectoryAnswer& result) {
  if (!result.ok) {
    if (result.errorCode != 0) {
      gupnp_service_action_return_error(action, static_cast<guint>(result.errorCode),
                                        result.errorText.c_str());
    } else {
      gupnp_service_action_return_error(action, 501, "Action Failed");
    }
    return;
  }
  // The arguments are triples of name, type and value, ended by the null. Nothing checks them at
  // compile time, so each value must have the C type its GType stands for, hence 1u and not 1.
  gupnp_service_action_set(action, "Result", G_TYPE_STRING, result.result.c_str(),
                           "NumberReturned", G_TYPE_UINT, result.numberReturned, "TotalMatches",
                           G_TYPE_UINT, result.totalMatches, "UpdateID", G_TYPE_UINT, 1u, nullptr);
  gupnp_service_action_return_success(action);
}

// The user data must be the DlnaRuntime, so this handler has to be connected with it. The
// arguments are gathered before the flag is looked at; a missing flag reads as "" and ends in the
// same 402 as an unknown one.
void onBrowse(GUPnPService*, GUPnPServiceAction* action, gpointer data) {
  BrowseRequest request;
  request.objectId = stringArgument(action, "ObjectID");
  request.filter = stringArgument(action, "Filter").value_or("");
  request.startingIndex = unsignedArgument(action, "StartingIndex");
  request.requestedCount = unsignedArgument(action, "RequestedCount");
  requestAddresses(*static_cast<const DlnaRuntime*>(data), action, request);
  const std::string flag = stringArgument(action, "BrowseFlag").value_or("");
  if (flag == "BrowseMetadata") {
    answer(action, browseMetadata(kContentFileRoot, request));
  } else if (flag == "BrowseDirectChildren") {
    answer(action, browseDirectChildren(kContentFileRoot, request));
  } else {
    gupnp_service_action_return_error(action, 402, "Invalid Args");
  }
}

// Connected without a runtime, so its user data is null and must not be used.
void onSearch(GUPnPService*, GUPnPServiceAction* action, gpointer) {
  answer(action, searchContainer(kContentFileRoot, stringArgument(action, "ContainerID"),
                                 stringArgument(action, "SearchCriteria").value_or("")));
}

void onGetSearchCapabilities(GUPnPService*, GUPnPServiceAction* action, gpointer) {
  gupnp_service_action_set(action, "SearchCaps", G_TYPE_STRING, "", nullptr);
  gupnp_service_action_return_success(action);
}

void onGetSortCapabilities(GUPnPService*, GUPnPServiceAction* action, gpointer) {
  gupnp_service_action_set(action, "SortCaps", G_TYPE_STRING, "", nullptr);
  gupnp_service_action_return_success(action);
}

// The same constant that the Browse and Search answers give as UpdateID; the two have to change
// together.
void onGetSystemUpdateId(GUPnPService*, GUPnPServiceAction* action, gpointer) {
  gupnp_service_action_set(action, "Id", G_TYPE_UINT, 1u, nullptr);
  gupnp_service_action_return_success(action);
}

// One source entry, MPEG video over HTTP, and an empty sink list, as this server only sends.
void onGetProtocolInfo(GUPnPService*, GUPnPServiceAction* action, gpointer) {
  gupnp_service_action_set(action, "Source", G_TYPE_STRING, "http-get:*:video/mpeg:*", "Sink",
                           G_TYPE_STRING, "", nullptr);
  gupnp_service_action_return_success(action);
}

void onGetCurrentConnectionIds(GUPnPService*, GUPnPServiceAction* action, gpointer) {
  gupnp_service_action_set(action, "ConnectionIDs", G_TYPE_STRING, "0", nullptr);
  gupnp_service_action_return_success(action);
}

// The requested connection ID is not read: every caller gets the same description.
void onGetCurrentConnectionInfo(GUPnPService*, GUPnPServiceAction* action, gpointer) {
  gupnp_service_action_set(action, "RcsID", G_TYPE_INT, -1, "AVTransportID", G_TYPE_INT, -1,
                           "ProtocolInfo", G_TYPE_STRING, "", "PeerConnectionManager",
                           G_TYPE_STRING, "", "PeerConnectionID", G_TYPE_INT, -1, "Direction",
                           G_TYPE_STRING, "Output", "Status", G_TYPE_STRING, "OK", nullptr);
  gupnp_service_action_return_success(action);
}

// The lookup hands over a reference, which the runtime keeps until stopMediaServer clears it. Null
// means the device has no service of that type.
GUPnPService* serviceOf(GUPnPRootDevice* device, const char* type) {
  GUPnPServiceInfo* info = gupnp_device_info_get_service(GUPNP_DEVICE_INFO(device), type);
  return info ? GUPNP_SERVICE(info) : nullptr;
}

// The action name is the detail of the signal, as in "action-invoked::Browse", so a handler runs
// for its own action alone. The runtime is stored as a bare pointer and may be left out only for
// handlers that ignore their user data.
void connectAction(GUPnPService* service, const char* name, GCallback handler,
                   DlnaRuntime* runtime = nullptr) {
  const std::string signal = std::string("action-invoked::") + name;
  g_signal_connect(service, signal.c_str(), handler, runtime);
}

// The files go first because only an empty folder can be removed. Files that were never written do
// no harm, since the results are ignored, and clearing the path turns a second call into a no-op.
void removeDescriptionFolder(DlnaRuntime& runtime) {
  if (runtime.descriptionFolder.empty()) return;
  for (const char* file : {kDescriptionFile, kConnectionManagerFile, kContentDirectoryFile}) {
    g_remove((runtime.descriptionFolder + "/" + file).c_str());
  }
  g_rmdir(runtime.descriptionFolder.c_str());
  runtime.descriptionFolder.clear();
}

bool writeDescriptions(DlnaRuntime& runtime, std::string& failure) {
  GError* error = nullptr;
  char* folder = g_dir_make_tmp("morvext-dlna-XXXXXX", &error);
  if (!folder) {
    failure = std::string("cannot make the description folder: ") + error->message;
    writeLogText("DLNA: cannot make the description folder: ", error->message);
    g_error_free(error);
    return false;
  }
  // Recorded before anything is written, so that the caller can remove a half-filled folder when a
  // write fails.
  runtime.descriptionFolder = folder;
  g_free(folder);
  const std::string base = runtime.descriptionFolder + "/";
  const bool written = writeFile(base + kDescriptionFile,
                                 mediaServerDescription(runtime.friendlyName, runtime.ownUuid)) &&
                       writeFile(base + kConnectionManagerFile, connectionManagerScpd()) &&
                       writeFile(base + kContentDirectoryFile, contentDirectoryScpd());
  if (!written) failure = "cannot write the descriptions into " + runtime.descriptionFolder;
  return written;
}

// This server does not notice a client closing a kept-alive connection
// while it waits for the next request, so the server's end would stay open
// for good: one descriptor for every renderer event and for every SOAP call
// of a TV that closes after the answer. Every answer ends its connection.
void endConnectionAfterAnswer(SoupServer*, SoupServerMessage* message, gpointer) {
  soup_message_headers_replace(soup_server_message_get_response_headers(message), "Connection",
                               "close");
}

}  // namespace

// On false, failure holds the reason, and the context and folder made so far are gone again. On
// true, the runtime owns everything until stopMediaServer.
bool startMediaServer(DlnaRuntime& runtime, std::string& failure) {
  GError* error = nullptr;
  const std::string interfaceName = currentSettings().dlnaInterface;
  // Port 0 lets the system pick a free one, which is why the port is read back below. A null
  // interface name leaves the choice of interface to the stack.
  runtime.context = gupnp_context_new_full(interfaceName.empty() ? nullptr : interfaceName.c_str(),
                                           nullptr, 0, GSSDP_UDA_VERSION_1_0, &error);
  if (!runtime.context) {
    failure = std::string("cannot start the UPnP stack on ") +
              (interfaceName.empty() ? "the first network interface" : interfaceName) + ": " +
              (error ? error->message : "");
    writeLogText("DLNA: cannot start the UPnP stack: ", error ? error->message : "");
    if (error) g_error_free(error);
    return false;
  }
  const char* hostIp = gssdp_client_get_host_ip(GSSDP_CLIENT(runtime.context));
  runtime.serverAddress = hostIp ? hostIp : "";
  runtime.serverPort = gupnp_context_get_port(runtime.context);
  g_signal_connect(gupnp_context_get_server(runtime.context), "request-read",
                   G_CALLBACK(endConnectionAfterAnswer), nullptr);
  // The same server takes our SOAP calls and the renderers' events; the
  // session fetches their descriptions and carries our calls to them.
  limitPeerRequests(gupnp_context_get_server(runtime.context));
  limitPeerAnswers(gupnp_context_get_session(runtime.context));

  if (!writeDescriptions(runtime, failure)) {
    removeDescriptionFolder(runtime);
    g_clear_object(&runtime.context);
    return false;
  }
  // The files must be complete by now, as the device is built from them. The error is still null
  // here, as GLib requires, because a failed context has already returned.
  runtime.rootDevice = gupnp_root_device_new(runtime.context, kDescriptionFile,
                                             runtime.descriptionFolder.c_str(), &error);
  if (!runtime.rootDevice) {
    failure = std::string("cannot create the media server: ") + (error ? error->message : "");
    writeLogText("DLNA: cannot create the media server: ", error ? error->message : "");
    if (error) g_error_free(error);
    removeDescriptionFolder(runtime);
    g_clear_object(&runtime.context);
    return false;
  }
  // Every other path is the live stream's, so the service documents are
  // hosted by name.
  gupnp_context_host_path(runtime.context,
                          (runtime.descriptionFolder + "/" + kConnectionManagerFile).c_str(),
                          kConnectionManagerScpdPath);
  gupnp_context_host_path(runtime.context,
                          (runtime.descriptionFolder + "/" + kContentDirectoryFile).c_str(),
                          kContentDirectoryScpdPath);

  runtime.contentDirectory =
      serviceOf(runtime.rootDevice, "urn:schemas-upnp-org:service:ContentDirectory:1");
  runtime.connectionManager =
      serviceOf(runtime.rootDevice, "urn:schemas-upnp-org:service:ConnectionManager:1");
  if (runtime.contentDirectory) {
    connectAction(runtime.contentDirectory, "Browse", G_CALLBACK(onBrowse), &runtime);
    connectAction(runtime.contentDirectory, "Search", G_CALLBACK(onSearch));
    connectAction(runtime.contentDirectory, "GetSearchCapabilities",
                  G_CALLBACK(onGetSearchCapabilities));
    connectAction(runtime.contentDirectory, "GetSortCapabilities",
                  G_CALLBACK(onGetSortCapabilities));
    connectAction(runtime.contentDirectory, "GetSystemUpdateID", G_CALLBACK(onGetSystemUpdateId));
  }
  if (runtime.connectionManager) {
    connectAction(runtime.connectionManager, "GetProtocolInfo", G_CALLBACK(onGetProtocolInfo));
    connectAction(runtime.connectionManager, "GetCurrentConnectionIDs",
                  G_CALLBACK(onGetCurrentConnectionIds));
    connectAction(runtime.connectionManager, "GetCurrentConnectionInfo",
                  G_CALLBACK(onGetCurrentConnectionInfo));
  }
  runtime.delivery.addTo(runtime.context);
  addContentFileHandler(runtime.context);
  // Last on purpose: this announces the device, and a client may call as soon as it hears of it,
  // so the actions and paths must already be connected.
  gupnp_root_device_set_available(runtime.rootDevice, TRUE);
  return true;
}

// The open streams end first, while the server that has to finish their responses still exists;
// the device then withdraws its announcement while it still has a context. Clearing a null pointer
// does nothing, so services that were never found need no check.
void stopMediaServer(DlnaRuntime& runtime) {
  runtime.delivery.closeAll();
  if (runtime.rootDevice) gupnp_root_device_set_available(runtime.rootDevice, FALSE);
  g_clear_object(&runtime.contentDirectory);
  g_clear_object(&runtime.connectionManager);
  g_clear_object(&runtime.rootDevice);
  g_clear_object(&runtime.context);
  removeDescriptionFolder(runtime);
}
