#pragma once
// Limits on what peers send to the UPnP stack, so that a hostile or broken
// client or renderer cannot make Morvext hold an endless body: a request or
// an answer over its limit is refused before it is read whole.
#include <cstdint>

typedef struct _SoupServer SoupServer;
typedef struct _SoupSession SoupSession;

// Requests to our media server's HTTP server: SOAP calls (a Browse fits in
// a few kilobytes) and renderers' event NOTIFYs. Answered 413 and closed.
constexpr int64_t kMaxPeerRequestBytes = 64 * 1024;
// Answers from renderers to our HTTP client: SOAP answers and device
// descriptions. The call fails as if the connection had been lost.
constexpr int64_t kMaxPeerAnswerBytes = 1024 * 1024;

// UPnP thread: watch every request of SERVER and every message of SESSION.
void limitPeerRequests(SoupServer* server);
void limitPeerAnswers(SoupSession* session);
