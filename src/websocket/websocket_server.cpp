/*
 * Runs the libwebsockets loop that serves the picture and browser-control protocols. The relay
 * accepts the connections, and run adopts their sockets into the library's context on its own
 * thread, where the protocol callbacks then run and find the server again through the context's
 * user pointer. Another thread ends the loop through stop, which sets a flag and wakes the
 * context.
 */
#include "websocket/websocket_server.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>

#include <libwebsockets.h>

#include "core/log.h"
#include "core/settings.h"
#include "websocket/browser_control.h"
#include "websocket/connection_relay.h"
#include "websocket/handshake_check.h"
#include "websocket/picture_protocol.h"
#include "websocket/picture_streams.h"

namespace {

constexpr int kServiceTimeoutMs = 50;

// The first entry also answers plain HTTP requests (with "not found") and
// checks every handshake.
const lws_protocols kProtocols[] = {
    {"http-only", httpOnlyCallback, 0, 0, 0, nullptr, 0},
    {"morvext-imagestream-protocol", pictureStreamCallback, sizeof(PictureConnection), 0, 0,
     const_cast<PictureProtocol*>(&kWebPictureProtocol), 0},
    {"morvext-thumbstream-protocol", pictureStreamCallback, sizeof(PictureConnection), 0, 0,
     const_cast<PictureProtocol*>(&kThumbnailProtocol), 0},
    {"morvext-browsercontrol-protocol", browserControlCallback, sizeof(BrowserControlConnection), 0,
     0, nullptr, 0},
    {nullptr, nullptr, 0, 0, 0, nullptr, 0},
};

// The library's own errors and warnings go to the program log.
void logLibraryLine(int level, const char* line) {
  (void)level;
  // A std::string must not be built from a null pointer, so a null line becomes an empty one.
  std::string text = line == nullptr ? "" : line;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  writeLogText("libwebsockets: ", text);
}

}  // namespace

// Relies on run having stored this in info.user.
WebSocketServer& WebSocketServer::of(lws* wsi) {
  return *static_cast<WebSocketServer*>(lws_context_user(lws_get_context(wsi)));
}

int WebSocketServer::run() {
  lws_set_log_level(LLL_ERR | LLL_WARN, logLibraryLine);

  // The relay listens on every interface and hands each connection to the
  // library, which itself listens nowhere.
  ConnectionRelay relay;
  lws_context_creation_info info{};
  info.port = CONTEXT_PORT_NO_LISTEN_SERVER;
  info.protocols = kProtocols;
  // With -1 the library keeps the process's group and user.
  info.gid = -1;
  info.uid = -1;
  info.options = 0;
  info.user = this;
  // A failed listen leaves context null, and that makes vhost null, so one branch below handles
  // every failed step. "default" is the name the library gives the vhost it creates along with the
  // context.
  lws_context* context =
      relay.listen(currentSettings().websocketPort) ? lws_create_context(&info) : nullptr;
  lws_vhost* vhost = context ? lws_get_vhost_by_name(context, "default") : nullptr;
  if (vhost == nullptr || !relay.start([context] { lws_cancel_service(context); })) {
    if (context != nullptr) lws_context_destroy(context);
    std::fputs("libwebsocket init failed\n", stderr);
    return -1;
  }

  pictures_.encodeBlackPictures();
  std::fputs("starting server...\n", stdout);
  std::fflush(stdout);

  control_.worker().start();
  {
    // A stop that came earlier found context_ null and only set the flag, which the loop reads
    // before its first wait.
    std::lock_guard lock(contextMutex_);
    context_ = context;
  }
  while (!stopRequested_.load()) {
    // Adopted here because a context belongs to its service thread; lws_cancel_service is the call
    // other threads may make.
    for (const int fd : relay.takeNewConnections()) lws_adopt_socket_vhost(vhost, fd);
    if (lws_service(context, kServiceTimeoutMs) < 0) break;
  }
  {
    std::lock_guard lock(contextMutex_);
    context_ = nullptr;
  }
  // The relay's wake function holds the bare context pointer, outside contextMutex_, so the relay
  // stops before the context is destroyed.
  relay.stop();
  lws_context_destroy(context);
  control_.worker().stop();
  // Cleared at the end and not on entry, so a stop during startup still counts and a later run can
  // serve again.
  stopRequested_ = false;
  return 0;
}

void WebSocketServer::stop() {
  // Set before the wake; otherwise the loop could wake, find no request and wait again.
  stopRequested_ = true;
  std::lock_guard lock(contextMutex_);
  if (context_ != nullptr) lws_cancel_service(context_);
}
