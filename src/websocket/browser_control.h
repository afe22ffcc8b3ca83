#pragma once
#include <cstddef>

#include <libwebsockets.h>

// The browser-control channel: mouse input for the page in the external
// browser. "mouse:x,y,buttons" after the message's first byte becomes a
// mouse-move, left-button-down or left-button-up window message delivered
// through the external browser's window (a position outside the 1280 x 720
// page sends nothing); "keyDown:" and "keyUp:" are accepted and ignored.

// What the channel does with one message's text (after its first byte):
// decides the mouse message, if any, and queues it with a bring-forward of
// the foreground target for the browser-input worker.
void handleBrowserControl(const char* text);

struct BrowserControlConnection {
  char text[2048];     // the message being received, after its first byte
  std::size_t length;  // bytes received of the current message
};

int browserControlCallback(lws* wsi, lws_callback_reasons reason, void* user, void* in,
                           std::size_t len);
