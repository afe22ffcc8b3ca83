#pragma once
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

#include "web/http_request.h"
#include "web/interface_files.h"
#include "web/launch_command.h"
#include "web/web_context.h"

class Socket;
class SocketServer;
class Switcher;

// The program's HTTP server, over the switcher the command API drives. The
// application holds it; it stops, if it still runs, when it goes.
class HttpServer {
 public:
  explicit HttpServer(Switcher& switcher);
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;
  ~HttpServer();

  // Builds the interface file index, binds the HTTP port of the settings on
  // all interfaces and starts the server thread. False when the port cannot
  // be bound (the server is then not running). Later calls return true at
  // once.
  bool start();
  // Stops accepting, runs no further request and waits (at most 15 s) for
  // those running, so that what they reach may go. Connections still open
  // are left to the process's end.
  void stop();

 private:
  struct Running;  // its thread, its workers and what tells it to stop

  Switcher& switcher_;
  LaunchCommands launches_;
  InterfaceFiles files_;
  WebContext context_{switcher_, launches_, files_};
  std::mutex mutex_;
  std::unique_ptr<Running> running_;
};

// What one server holds at most. A connection counts from its accept to its
// close, whether it is still sending its head, waiting for a worker or being
// answered. At the bound a new connection takes the place of the one that
// has been sending its head the longest; when every open connection has
// sent its head, the new one is answered "503 Service Unavailable" at once
// and closed. Workers run the handler, one request each at a time.
//
// 64 workers: most requests take a millisecond, but some wait on purpose
// (the thumbnail maker, a launch that starts a channel, a renderer's SOAP
// answer), and 64 such waits at once are far more than a household makes;
// 64 stacks stay well under a gigabyte of address space. 1,024 connections:
// an interface page with its pictures and several tablets open a few dozen
// at once; each costs one descriptor and a few kilobytes while it sends its
// head, and no thread. Below a descriptor limit that leaves too little room
// for the rest of the program the bound shrinks with it.
//
// How long a connection has from its accept to the end of its request head
// (5 s: a browser sends its head in one packet; a slow tablet on a weak
// network needs well under a second). A connection past it is closed
// without an answer.
struct HttpServerLimits {
  std::size_t maxConnections = 1024;
  std::size_t maxWorkers = 64;
  std::chrono::milliseconds headerDeadline{5000};
};

// The server loop: one thread waits for new connections and for the request
// heads of all of them at once (epoll), with no pause between accepts; a
// connection whose head is complete goes to a worker. Runs for as long as
// the process.
void runHttpServer(SocketServer& server, HttpHandler handler, HttpServerLimits limits = {});

// The methods answered; any other is answered "405 Method Not Allowed" with
// this Allow header.
inline constexpr const char* kAllowedMethodsHeader = "Allow: GET, HEAD";
