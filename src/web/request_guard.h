#pragma once
#include <string_view>

#include "web/http_request.h"

// A GET of this path answers "OK" to a request that carries the access
// token and 403 otherwise: the interface asks it when a WebSocket does not
// open, since a page cannot see why a handshake was refused.
inline constexpr std::string_view kAccessCheckPath = "/access-check";

// The access checks for one request (core/request_access.h): the command
// API and the access check need the token, every request an own Host and,
// when it has one, an own Origin. A refused request is answered 403 with a
// short text and false is returned; the handler must then leave it alone.
// Every answer to a request of our own host renews the token cookie.
bool admitRequest(HttpRequest& request);
