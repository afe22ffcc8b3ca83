#include "dlna/peer_body_limits.h"

#include <libsoup/soup.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <map>
#include <memory>
#include <string>

#include "core/log.h"

namespace {

constexpr const char* kReceivedKey = "morvext-body-received";
constexpr const char* kAnswerWatchKey = "morvext-answer-watch";

// Ends SOCKET's connection at once: what the peer still sends is never read,
// and whatever the stack still reads or writes on it fails.
void cutConnection(GSocket* socket) {
  if (socket) g_socket_shutdown(socket, TRUE, TRUE, nullptr);
}

std::string peerText(GSocketAddress* address) {
  if (!address || !G_IS_INET_SOCKET_ADDRESS(address)) return "?";
  char* text = g_inet_address_to_string(
      g_inet_socket_address_get_address(G_INET_SOCKET_ADDRESS(address)));
  std::string result = text ? text : "?";
  g_free(text);
  return result;
}

// --- requests to our server ---

void requestHeadersRead(SoupServerMessage* message, gpointer);
void requestChunkRead(SoupServerMessage* message, GBytes* chunk, gpointer);

void refuseRequest(SoupServerMessage* message) {
  g_signal_handlers_disconnect_by_func(message, reinterpret_cast<gpointer>(requestHeadersRead),
                                       nullptr);
  g_signal_handlers_disconnect_by_func(message, reinterpret_cast<gpointer>(requestChunkRead),
                                       nullptr);
  GSocket* socket = soup_server_message_get_socket(message);
  writeLogText("DLNA: request body over 64 KiB refused from ",
               peerText(soup_server_message_get_remote_address(message)) + " " +
                   soup_server_message_get_method(message));
  // Nothing of the response has been written yet: the refusal goes out
  // before the connection ends, without waiting for the rest of the body.
  static constexpr char kRefusal[] =
      "HTTP/1.1 413 Content Too Large\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  if (socket) g_socket_send(socket, kRefusal, sizeof kRefusal - 1, nullptr, nullptr);
  SoupMessageBody* body = soup_server_message_get_request_body(message);
  soup_message_body_set_accumulate(body, FALSE);
  soup_message_body_truncate(body);
  cutConnection(socket);
}

void requestHeadersRead(SoupServerMessage* message, gpointer) {
  SoupMessageHeaders* headers = soup_server_message_get_request_headers(message);
  if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH &&
      soup_message_headers_get_content_length(headers) > kMaxPeerRequestBytes) {
    refuseRequest(message);
  }
}

// Chunked bodies announce no length: counted as they arrive.
void requestChunkRead(SoupServerMessage* message, GBytes* chunk, gpointer) {
  auto received = GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(message), kReceivedKey));
  received += g_bytes_get_size(chunk);
  g_object_set_data(G_OBJECT(message), kReceivedKey, GSIZE_TO_POINTER(received));
  if (received > static_cast<gsize>(kMaxPeerRequestBytes)) refuseRequest(message);
}

void requestStarted(SoupServer*, SoupServerMessage* message, gpointer) {
  g_signal_connect(message, "got-headers", G_CALLBACK(requestHeadersRead), nullptr);
  g_signal_connect(message, "got-chunk", G_CALLBACK(requestChunkRead), nullptr);
}

// --- answers to our client ---

// The session's connections by id, as their messages report them; a
// message sent on a kept-alive connection reports none of its own. Owned by
// the session (UPnP thread only); a connection's end reaches it while it
// lives.
struct SessionSockets {
  std::map<guint64, GSocket*> byId;
};
using SharedSockets = std::shared_ptr<SessionSockets>;
constexpr const char* kSocketsKey = "morvext-session-sockets";

struct ConnectionOfSession {
  std::weak_ptr<SessionSockets> sockets;
  guint64 id;
};

void connectionGone(gpointer data, GObject*) {
  std::unique_ptr<ConnectionOfSession> gone(static_cast<ConnectionOfSession*>(data));
  if (const SharedSockets sockets = gone->sockets.lock()) sockets->byId.erase(gone->id);
}

void networkEvent(SoupMessage* message, GSocketClientEvent event, GIOStream* connection,
                  gpointer data) {
  if (event != G_SOCKET_CLIENT_COMPLETE || !G_IS_SOCKET_CONNECTION(connection)) return;
  const SharedSockets& sockets = *static_cast<SharedSockets*>(data);
  const guint64 id = soup_message_get_connection_id(message);
  if (id == 0 || sockets->byId.count(id)) return;
  sockets->byId[id] = g_socket_connection_get_socket(G_SOCKET_CONNECTION(connection));
  g_object_weak_ref(G_OBJECT(connection), connectionGone, new ConnectionOfSession{sockets, id});
}

GSocket* socketOf(const SessionSockets& sockets, SoupMessage* message) {
  const auto it = sockets.byId.find(soup_message_get_connection_id(message));
  return it == sockets.byId.end() ? nullptr : it->second;
}

// The socket is closed as well: a shut-down socket alone left the stack's
// read of the answer waiting until the program stopped. The stack's own
// close of the connection later finds it closed, which it allows.
void refuseAnswer(SoupMessage* message, GSocket* socket) {
  char* uri = g_uri_to_string(soup_message_get_uri(message));
  writeLogText("DLNA: answer over 1 MiB refused from ", std::string(uri ? uri : "?").substr(0, 255));
  g_free(uri);
  cutConnection(socket);
  if (socket) g_socket_close(socket, nullptr);
}

uint64_t bytesReceived(GSocket* socket) {
  tcp_info info{};
  socklen_t length = sizeof info;
  if (getsockopt(g_socket_get_fd(socket), IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return 0;
  return info.tcpi_bytes_received;
}

// An answer without a length: the bytes its connection has received are
// looked at each time the socket has data for the stack to read, until the
// answer ends (one getsockopt per read of the stack).
struct AnswerWatch {
  SoupMessage* message;
  GSocket* socket;
  uint64_t start;
  GSource* source;
};

void stopWatchingAnswer(SoupMessage* message, gpointer) {
  g_object_set_data(G_OBJECT(message), kAnswerWatchKey, nullptr);
}

gboolean answerDataArrived(GSocket*, GIOCondition, gpointer data) {
  auto* watch = static_cast<AnswerWatch*>(data);
  const uint64_t received = bytesReceived(watch->socket);
  if (received < watch->start ||
      received - watch->start <= static_cast<uint64_t>(kMaxPeerAnswerBytes))
    return G_SOURCE_CONTINUE;
  refuseAnswer(watch->message, watch->socket);
  return G_SOURCE_REMOVE;
}

void freeAnswerWatch(gpointer data) {
  auto* watch = static_cast<AnswerWatch*>(data);
  g_source_destroy(watch->source);
  g_source_unref(watch->source);
  g_object_unref(watch->socket);
  delete watch;
}

void answerHeadersRead(SoupMessage* message, gpointer data) {
  GSocket* socket = socketOf(**static_cast<SharedSockets*>(data), message);
  SoupMessageHeaders* headers = soup_message_get_response_headers(message);
  if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH) {
    if (soup_message_headers_get_content_length(headers) > kMaxPeerAnswerBytes)
      refuseAnswer(message, socket);
    return;
  }
  if (!socket) return;
  auto* watch = new AnswerWatch{message, G_SOCKET(g_object_ref(socket)), bytesReceived(socket),
                                nullptr};
  watch->source = g_socket_create_source(socket, static_cast<GIOCondition>(G_IO_IN), nullptr);
  g_source_set_callback(watch->source, G_SOURCE_FUNC(answerDataArrived), watch, nullptr);
  g_source_attach(watch->source, g_main_context_get_thread_default());
  g_object_set_data_full(G_OBJECT(message), kAnswerWatchKey, watch, freeAnswerWatch);
}

void releaseSockets(gpointer data, GClosure*) { delete static_cast<SharedSockets*>(data); }

void requestQueued(SoupSession* session, SoupMessage* message, gpointer) {
  auto* sockets = static_cast<SharedSockets*>(g_object_get_data(G_OBJECT(session), kSocketsKey));
  if (!sockets) return;
  // Each handler holds the session's table for as long as the message lives.
  g_signal_connect_data(message, "network-event", G_CALLBACK(networkEvent),
                        new SharedSockets(*sockets), releaseSockets, GConnectFlags(0));
  g_signal_connect_data(message, "got-headers", G_CALLBACK(answerHeadersRead),
                        new SharedSockets(*sockets), releaseSockets, GConnectFlags(0));
  g_signal_connect(message, "got-body", G_CALLBACK(stopWatchingAnswer), nullptr);
  g_signal_connect(message, "finished", G_CALLBACK(stopWatchingAnswer), nullptr);
}

}  // namespace

void limitPeerRequests(SoupServer* server) {
  g_signal_connect(server, "request-started", G_CALLBACK(requestStarted), nullptr);
}

void limitPeerAnswers(SoupSession* session) {
  g_object_set_data_full(G_OBJECT(session), kSocketsKey,
                         new SharedSockets(std::make_shared<SessionSockets>()),
                         [](gpointer data) { delete static_cast<SharedSockets*>(data); });
  g_signal_connect(session, "request-queued", G_CALLBACK(requestQueued), nullptr);
}
