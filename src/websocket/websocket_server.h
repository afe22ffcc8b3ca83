#pragma once
#include <atomic>
#include <mutex>

#include "websocket/browser_control.h"
#include "websocket/picture_streams.h"

struct lws;
struct lws_context;

// The WebSocket server: the picture streams of the web source and of the
// live outputs, and the browser-control channel, on
// currentSettings().websocketPort of every interface. The application holds
// one and runs it on a thread of its own.
class WebSocketServer {
 public:
  WebSocketServer() = default;
  WebSocketServer(const WebSocketServer&) = delete;
  WebSocketServer& operator=(const WebSocketServer&) = delete;

  // What the picture streams show (see PictureStreams); any time.
  PictureStreams& pictures() { return pictures_; }
  BrowserControl& control() { return control_; }

  // Runs the server on the calling thread. Does not return while the server
  // works; -1 when it could not start, 0 after stop.
  int run();
  // Asks a running server to end (from any thread); run then closes its
  // connections and returns.
  void stop();

  // The server whose connection WSI is (in the library's callbacks).
  static WebSocketServer& of(lws* wsi);

 private:
  PictureStreams pictures_;
  BrowserControl control_;
  std::atomic<bool> stopRequested_{false};
  // Guards context_ so a stop never wakes a context being destroyed.
  std::mutex contextMutex_;
  lws_context* context_ = nullptr;
};
