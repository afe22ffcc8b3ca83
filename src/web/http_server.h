#pragma once
#include <chrono>

#include "web/http_request.h"

class Socket;
class SocketServer;

// Builds the interface file index, binds the HTTP port of the settings on all
// interfaces and starts the accept thread. False when the port cannot be
// bound (the server is then not running). Later calls return true at once.
bool startHttpServer();

// The accept loop: one detached thread per connection, 16 ms between
// accepts. Runs for as long as the process.
void runHttpServer(SocketServer& server, HttpHandler handler);

// One connection: reads one request, calls HANDLER, writes the response and
// closes. Takes ownership of SOCKET.
void serveHttpConnection(Socket* socket, HttpHandler handler);

// How long a connection may send nothing before it is closed without a
// response (30 s). Applies to connections accepted afterwards.
void setHttpIdleTimeout(std::chrono::milliseconds timeout);
