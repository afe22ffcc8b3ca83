#include "web/http_server.h"

#include <sys/socket.h>
#include <sys/time.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "core/log.h"
#include "core/settings.h"
#include "platform/clock.h"
#include "web/interface_files.h"
#include "web/request_parser.h"
#include "web/request_router.h"
#include "web/response_writer.h"
#include "web/socket.h"

namespace {

// As many waiting connections as the system allows: a burst of clients (a
// page and its pictures, several tablets) is queued, not refused.
constexpr int kListenBacklog = SOMAXCONN;

std::mutex startMutex;
bool serverRunning = false;
std::atomic<long long> idleTimeoutMs{30000};

// A close with unread input makes the kernel reset the connection, and the
// client may then lose the response; a request body (never read) that has
// already arrived is therefore dropped first.
void discardArrivedInput(const Socket& socket) {
  char buffer[4096];
  for (int reads = 0; reads < 256; ++reads) {
    if (::recv(socket.handle(), buffer, sizeof buffer, MSG_DONTWAIT) <= 0) return;
  }
}

void applyIdleTimeout(const Socket& socket) {
  const long long ms = idleTimeoutMs.load();
  timeval timeout{};
  timeout.tv_sec = static_cast<time_t>(ms / 1000);
  timeout.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
  ::setsockopt(socket.handle(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  // A client that stops reading its answer must not hold the thread either.
  ::setsockopt(socket.handle(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
}

}  // namespace

void setHttpIdleTimeout(std::chrono::milliseconds timeout) { idleTimeoutMs.store(timeout.count()); }

bool startHttpServer() {
  std::lock_guard lock(startMutex);
  if (serverRunning) return true;
  buildInterfaceFileIndex();
  const int port = currentSettings().httpPort;
  std::shared_ptr<SocketServer> server;
  try {
    server = std::make_shared<SocketServer>(port, kListenBacklog, SocketServer::Blocking);
  } catch (const std::runtime_error&) {
    const int error = errno;
    writeLog("HTTP server cannot listen on port " + std::to_string(port) + ": " +
             std::strerror(error));
    return false;
  }
  try {
    std::thread([server] { runHttpServer(*server, handleRequest); }).detach();
  } catch (const std::system_error& error) {
    writeLogText("HTTP server cannot start its accept thread: ", error.what());
    return false;
  }
  serverRunning = true;
  writeLogNumber("HTTP server listening on port ", port);
  return true;
}

void runHttpServer(SocketServer& server, HttpHandler handler) {
  for (;;) {
    if (Socket* accepted = server.Accept()) {
      try {
        std::thread(serveHttpConnection, accepted, handler).detach();
      } catch (const std::system_error&) {
        writeLog("HTTP server: no thread for a new connection; it is closed");
        delete accepted;
      }
    }
    sleepMs(16);
  }
}

void serveHttpConnection(Socket* accepted, HttpHandler handler) {
  const std::unique_ptr<Socket> socket(accepted);
  applyIdleTimeout(*socket);
  // The whole request head must arrive within the idle time: a client that
  // trickles bytes cannot keep its thread for ever.
  const int64_t deadline = clockMs() + idleTimeoutMs.load();
  bool tooLong = false;
  const std::string requestLine = socket->ReceiveLine(&tooLong, deadline);
  if (requestLine.empty()) {
    if (tooLong) writeLog("HTTP request line too long; connection closed");
    socket->Close();
    return;
  }
  HttpRequest request;
  request.socket = socket.get();
  parseRequestLine(requestLine, request);
  for (;;) {
    std::string line = socket->ReceiveLine(&tooLong, deadline);
    if (tooLong) {
      writeLog("HTTP header line too long; connection closed");
      socket->Close();
      return;
    }
    if (line.empty() || line.front() == '\r' || line.front() == '\n') break;
    line.resize(line.find_first_of("\r\n"));
    readHeaderLine(line, request);
  }
  try {
    handler(request);
  } catch (const std::exception& error) {
    // One failing request must not end the program (this is a detached thread).
    writeLogText("HTTP request failed: ", error.what());
    socket->Close();
    return;
  }
  writeResponse(*socket, request);
  discardArrivedInput(*socket);
  socket->Close();
}
