#pragma once
#include <cstddef>

#include <libwebsockets.h>

// The browser-control channel: input for the page in the browser that shows
// it (the own-browser capture's control window while there is one, else the
// off-screen browser's window). After the message's first byte:
//   "mouse:x,y,buttons"  a mouse-move, left-button-down or left-button-up;
//   "wheel:x,y,dx,dy"    scrolls by dx, dy page pixels where the wheel turns;
//   "key:Name"           presses a key of kPageKeys (Enter, Backspace, ...);
//   "text:..."           types the UTF-8 text (at most 1,024 bytes).
// A position outside the 1280 x 720 page, an unknown key or text that is
// not UTF-8 sends nothing; "keyDown:" and "keyUp:" are accepted and ignored.

#include "websocket/browser_input_worker.h"

// The channel's state in a server: the mouse as its messages left it, and
// the worker that delivers what they ask for.
class BrowserControl {
 public:
  // What the channel does with one message's text (after its first byte):
  // decides the mouse message, if any, and queues it with a bring-forward of
  // the foreground target for the browser-input worker.
  void handle(const char* text);
  BrowserInputWorker& worker() { return worker_; }

 private:
  struct MouseState {
    int buttons = 0;  // of the last "mouse:" message read
    // The last message queued for sending.
    int sentX = 0;
    int sentY = 0;
    int sentButtons = 0;
    int sentPreviousButtons = 0;
  };
  bool mouseMessageFor(const char* numbers, PageMessage& out);

  MouseState mouse_;
  BrowserInputWorker worker_;
};

struct BrowserControlConnection {
  char text[2048];     // the message being received, after its first byte
  std::size_t length;  // bytes received of the current message
};

// The context's user pointer is its server.
int browserControlCallback(lws* wsi, lws_callback_reasons reason, void* user, void* in,
                           std::size_t len);
