/*
 * Drives one WebSocket connection through libwebsockets on the caller's thread. The library
 * reports events to onEvent, which updates the open and failed flags and the two message queues;
 * the public calls pump the library in serviceUntil until those fields show what they wait for.
 * Nothing is sent or received between such calls, which lets a test play a client that stops
 * reading. connect() must succeed before send(), and a failed client stays failed.
 */
#include "ws_client.h"

#include <libwebsockets.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace {

int clientCallback(lws* wsi, lws_callback_reasons reason, void* user, void* in, std::size_t len) {
  (void)wsi;
  // Events that belong to no connection come without the user pointer.
  if (user == nullptr) return 0;
  return static_cast<WsClient*>(user)->onEvent(reason, in, len);
}

int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// Only starts the attempt; connect() carries it through.
WsClient::WsClient(int port, const std::string& protocol, const WsHandshake& handshake)
    : protocol_(protocol), handshake_(handshake) {
  // Static because the library keeps using the table after the constructor returns.
  static const lws_protocols protocols[] = {
      {"test-client", clientCallback, 0, 0, 0, nullptr, 0},
      {nullptr, nullptr, 0, 0, 0, nullptr, 0},
  };
  lws_context_creation_info info{};
  info.port = CONTEXT_PORT_NO_LISTEN;
  info.protocols = protocols;
  info.gid = -1;
  info.uid = -1;
  context_ = lws_create_context(&info);
  if (context_ == nullptr) {
    failed_ = true;
    return;
  }
  lws_client_connect_info connect{};
  connect.context = context_;
  connect.address = "127.0.0.1";
  connect.port = port;
  connect.path = "/";
  connect.host = handshake_.host.c_str();
  connect.origin = handshake_.origin.empty() ? nullptr : handshake_.origin.c_str();
  connect.protocol = protocol_.c_str();
  // Binds the connection to clientCallback whichever protocol is asked of the server.
  connect.local_protocol_name = "test-client";
  connect.ietf_version_or_minus_one = -1;
  connect.userdata = this;
  // Filled in early, so wsi_ is usable while the handshake headers are being added.
  connect.pwsi = &wsi_;
  if (lws_client_connect_via_info(&connect) == nullptr) failed_ = true;
}

WsClient::~WsClient() {
  // May still call onEvent, which works because the members outlive the destructor's body.
  if (context_ != nullptr) lws_context_destroy(context_);
}

int WsClient::onEvent(int reason, void* in, std::size_t len) {
  switch (reason) {
    case LWS_CALLBACK_CLIENT_APPEND_HANDSHAKE_HEADER: {
      auto** at = static_cast<unsigned char**>(in);
      // The library passes the write position and the room left; a header that does not fit gives
      // up the connection.
      unsigned char* end = *at + len - 1;
      if (!handshake_.token.empty() &&
          lws_add_http_header_by_name(
              wsi_, reinterpret_cast<const unsigned char*>("X-Morvext-Token:"),
              reinterpret_cast<const unsigned char*>(handshake_.token.c_str()),
              static_cast<int>(handshake_.token.size()), at, end) != 0) {
        return -1;
      }
      if (!handshake_.cookie.empty() &&
          lws_add_http_header_by_token(
              wsi_, WSI_TOKEN_HTTP_COOKIE,
              reinterpret_cast<const unsigned char*>(handshake_.cookie.c_str()),
              static_cast<int>(handshake_.cookie.size()), at, end) != 0) {
        return -1;
      }
      break;
    }
    case LWS_CALLBACK_CLIENT_ESTABLISHED:
      open_ = true;
      if (!outgoing_.empty()) lws_callback_on_writable(wsi_);
      break;
    case LWS_CALLBACK_CLIENT_CONNECTION_ERROR:
    case LWS_CALLBACK_CLIENT_CLOSED:
      open_ = false;
      failed_ = true;
      // The library frees the connection after this, so later calls must find null.
      wsi_ = nullptr;
      break;
    case LWS_CALLBACK_CLIENT_RECEIVE: {
      const auto* bytes = static_cast<const uint8_t*>(in);
      partial_.insert(partial_.end(), bytes, bytes + len);
      // A message can arrive in pieces: 10000 bytes as 4096, 4096 and 1808 leave 5904, 1808 and
      // then 0 to come, and only the last piece completes it.
      if (lws_is_final_fragment(wsi_) && lws_remaining_packet_payload(wsi_) == 0) {
        messages_.push_back(std::move(partial_));
        partial_.clear();
      }
      break;
    }
    case LWS_CALLBACK_CLIENT_WRITEABLE: {
      if (outgoing_.empty()) break;
      std::string text = std::move(outgoing_.front());
      outgoing_.pop_front();
      // lws_write puts the frame header into the LWS_PRE bytes before the text.
      std::vector<unsigned char> buffer(LWS_PRE + text.size());
      std::memcpy(buffer.data() + LWS_PRE, text.data(), text.size());
      if (lws_write(wsi_, buffer.data() + LWS_PRE, text.size(), LWS_WRITE_TEXT) < 0) return -1;
      // One write per writable event, so the rest of the queue needs another.
      if (!outgoing_.empty()) lws_callback_on_writable(wsi_);
      break;
    }
    default:
      break;
  }
  return 0;
}

// Tests the condition before the deadline, so a condition already met returns true without
// servicing.
bool WsClient::serviceUntil(const std::function<bool()>& done, int timeoutMs) {
  const int64_t deadline = nowMs() + timeoutMs;
  while (!done()) {
    if (context_ == nullptr || nowMs() > deadline) return false;
    // A negative timeout only handles what is pending.
    lws_service(context_, -1);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

bool WsClient::connect() {
  return serviceUntil([this] { return open_ || failed_; }, 10000) && open_;
}

bool WsClient::send(const std::string& text) {
  if (!open_) return false;
  outgoing_.push_back(text);
  lws_callback_on_writable(wsi_);
  // An empty queue means the text was handed to the library, not that the server has read it.
  return serviceUntil([this] { return outgoing_.empty() || failed_; }, 10000) && !failed_;
}

// COUNT is the total since connecting, not the number of new messages. Enough messages count even
// if the connection has closed since.
bool WsClient::waitForMessages(std::size_t count) {
  return serviceUntil([this, count] { return messages_.size() >= count || failed_; }, 20000) &&
         messages_.size() >= count;
}

void WsClient::serviceFor(int ms) {
  // The condition is never met, so this runs for the whole time.
  serviceUntil([] { return false; }, ms);
}

void WsClient::limitReceiveBuffer(int bytes) {
  if (wsi_ == nullptr) return;
  // A small buffer makes the server's side back up sooner when this client stops reading.
  setsockopt(lws_get_socket_fd(wsi_), SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

int WsClient::localPort() const {
  if (wsi_ == nullptr) return 0;
  sockaddr_in address{};
  socklen_t size = sizeof address;
  if (getsockname(lws_get_socket_fd(wsi_), reinterpret_cast<sockaddr*>(&address), &size) != 0) return 0;
  return ntohs(address.sin_port);
}
