#pragma once
#include <cstddef>

#include <libwebsockets.h>

#include "websocket/picture_streams.h"

// The connections of a picture stream. Each request ("justImage" or
// "justThumb" after the message's first byte) is answered with exactly one
// binary message, 30 ms later: a newer picture when there is one, else the
// last picture again after another 30 ms. The pauses and the answers wait on
// timers and on the connection becoming writable, so neither a pause nor a
// client that reads slowly holds up the other connections. A thumbnail
// request may name its live output by a digit after the word ("justThumb2");
// the connection then shows that output until a request names another, and
// without a digit it shows output 1.

struct PictureProtocol {
  PictureStream& (PictureStreams::*stream)(int output);
  const char* request;
};

extern const PictureProtocol kWebPictureProtocol;
extern const PictureProtocol kThumbnailProtocol;

// Per-connection state; lws allocates it zeroed for each connection.
struct PictureConnection {
  int phase;           // PicturePhase
  unsigned owed;       // requests not answered yet
  char text[64];       // the request being received, after its first byte
  std::size_t length;  // bytes received of the current message
  int output;          // the live output asked for (0: none named, output 1)
};

// The callback of both picture protocols; the protocol's user pointer is
// its PictureProtocol, the context's its server.
int pictureStreamCallback(lws* wsi, lws_callback_reasons reason, void* user, void* in,
                          std::size_t len);
