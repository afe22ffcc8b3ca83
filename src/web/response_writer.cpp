/*
 * Sends a finished request record to the peer as an HTTP response, from the status line down to
 * the body.
 */
#include "web/response_writer.h"

#include "web/socket.h"

void writeResponse(Socket& socket, const HttpRequest& request) {
  socket.SendBytes("HTTP/1.1 ");
  // A realm that is set wins over request.status; the other headers and the body still follow the
  // challenge.
  if (!request.authRealm.empty()) {
    socket.SendLine("401 Unauthorized");
    socket.SendBytes("WWW-Authenticate: Basic Realm=\"");
    socket.SendBytes(request.authRealm);
    socket.SendLine("\"");
  } else {
    socket.SendLine(request.status);
  }
  socket.SendLine("Content-Type: " + request.contentType);
  socket.SendLine("Content-Length: " + std::to_string(request.answer.size()));
  if (!request.extraHeader.empty()) socket.SendLine(request.extraHeader);
  if (!request.cookieHeader.empty()) socket.SendLine(request.cookieHeader);
  socket.SendLine("");
  if (request.method != "HEAD") socket.SendLine(request.answer);
}
