#pragma once
// The WebSocket server running in the test process on a free port, and
// pictures published into the web source.
#include <cstdint>
#include <vector>

#include "jpeg_picture.h"
#include "ws_client.h"

class MediaSources;
class WebSocketServer;

namespace websocket_test {

// The media sources the test program's server reads its web pictures from.
MediaSources& media();

// The port the server of this test process listens on.
int serverPort();
// That server (its thumbnails show the canvases a test hands it).
WebSocketServer& server();
// A script's handshake: the token from the file the run wrote, no Origin.
WsHandshake scriptHandshake();

// A direct web picture (1280 x 720 RGBA, bottom row first): the upper half
// of the picture TOP, the lower half BOTTOM.
std::vector<uint8_t> directPicture(Rgb top, Rgb bottom);
// An external-capture picture (BGR rows padded to 4 bytes, bottom row
// first) of WIDTH x HEIGHT, upper half TOP, lower half BOTTOM.
std::vector<uint8_t> externalPicture(int width, int height, Rgb top, Rgb bottom);
// Publishes a picture into the web source as the capture sinks do.
void publishWebPicture(const std::vector<uint8_t>& bytes, int width, int height, int layout,
                       int64_t pts);

}  // namespace websocket_test
