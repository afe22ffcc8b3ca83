#pragma once

// Runs the WebSocket server on the calling thread; does not return while the
// server works. A negative result means it could not start.
int runWebSocketServer();
