#pragma once
#include <cstddef>

#include <libwebsockets.h>

// The callback of the server's first protocol ("http-only"): plain HTTP
// requests get the library's default answer, and every WebSocket handshake,
// whatever protocol it asks for, is let through only with an own Host, an
// Origin (when sent) of our HTTP port and the run's access token as the
// cookie or the X-Morvext-Token header; any other is answered 403.
int httpOnlyCallback(lws* wsi, lws_callback_reasons reason, void* user, void* in, std::size_t len);
