#include "websocket/websocket_server.h"

// Nothing there yet: no WebSocket server is built.
int runWebSocketServer() { return -1; }
