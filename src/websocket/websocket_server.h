#pragma once

// Runs the WebSocket server on the calling thread: the picture streams of
// the web source and of output 1, and the browser-control channel, on
// currentSettings().websocketPort of every interface. Does not return while
// the server works; -1 when it could not start, 0 after stopWebSocketServer.
int runWebSocketServer();

// Asks a running server to end (from any thread); runWebSocketServer then
// closes its connections and returns.
void stopWebSocketServer();

class FrameStore;
// The store whose web source the web picture stream shows; set once by the
// application before the server serves (none: no web pictures).
void useWebPictureSource(FrameStore& frames);
