#pragma once
// A WebSocket client for the tests, built on libwebsockets' own client. Each
// client has its own context, serviced only while the test waits on it: a
// client that is not waited on does not read.
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

struct lws;
struct lws_context;

// What the handshake sends beside the protocol; empty fields are not sent.
struct WsHandshake {
  std::string token;   // as the X-Morvext-Token header
  std::string cookie;  // the Cookie header's value
  std::string origin;  // host:port of the page, sent as "Origin: http://" + origin
  std::string host = "127.0.0.1";
};

// A script's handshake: TOKEN as the header, nothing else.
inline WsHandshake tokenHandshake(const std::string& token) {
  WsHandshake handshake;
  handshake.token = token;
  return handshake;
}

class WsClient {
 public:
  WsClient(int port, const std::string& protocol, const WsHandshake& handshake);
  ~WsClient();
  WsClient(const WsClient&) = delete;
  WsClient& operator=(const WsClient&) = delete;

  // Services the connection until it is open (false on failure or after 10 s).
  bool connect();
  // Queues a text message and services until it has been handed to the socket.
  bool send(const std::string& text);
  // Services until at least COUNT messages have arrived in all (false after 20 s).
  bool waitForMessages(std::size_t count);
  // Services for about MS milliseconds, whatever arrives.
  void serviceFor(int ms);
  // Limits the socket's receive buffer (so a client that stops reading
  // backs up its server soon).
  void limitReceiveBuffer(int bytes);
  // The connection's local TCP port.
  int localPort() const;

  const std::vector<std::vector<uint8_t>>& messages() const { return messages_; }
  bool open() const { return open_; }
  bool failed() const { return failed_; }

  // libwebsockets calls back here.
  int onEvent(int reason, void* in, std::size_t len);

 private:
  bool serviceUntil(const std::function<bool()>& done, int timeoutMs);

  std::string protocol_;
  WsHandshake handshake_;
  lws_context* context_ = nullptr;
  lws* wsi_ = nullptr;
  bool open_ = false;
  bool failed_ = false;
  std::deque<std::string> outgoing_;
  std::vector<uint8_t> partial_;
  std::vector<std::vector<uint8_t>> messages_;
};
