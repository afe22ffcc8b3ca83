#pragma once
#include "web/http_request.h"

class Socket;

// Writes the response of REQUEST: the status line, Content-Type,
// Content-Length, the extra header and the cookie header when set, an empty line and the body
// followed by one line feed that the length does not count. Line ends are a
// single line feed; each item is one send. Send failures are ignored. A
// HEAD request gets all but the body (and its line feed).
void writeResponse(Socket& socket, const HttpRequest& request);
