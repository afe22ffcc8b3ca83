#pragma once
#include <cstddef>
#include <string>

typedef struct _GUPnPContext GUPnPContext;

// Delivery of the live MPEG transport stream from the rings to renderers,
// on the media server's HTTP server, for every path the stack does not serve
// itself. Runs on the UPnP thread.

// The length every stream response announces.
constexpr long long kLiveStreamLength = 9999999999LL;
// The most bytes one connection holds that its peer has not taken yet.
constexpr std::size_t kLiveStreamQueueBytes = 256 * 1024;

void addLiveStreamHandler(GUPnPContext* context);
// Ends every open stream response (at DLNA stop).
void closeLiveStreams();

// Any thread: the renderer at HOST (the host of its description address) is
// about to be told to play OUTPUT; its first real read of the stream is
// reported once through the live-read listener (dlna.h).
void expectLiveReader(int output, const std::string& host);
// The delivery reports that real read here.
void notifyLiveRead(int output);

// The output (0 to 2) whose ring new responses read; 1 until set.
void setCurrentOutput(int output);

// The "ContentFeatures.DLNA.ORG" value for a client with these headers.
std::string liveStreamContentFeatures(const std::string& userAgent,
                                      const std::string& avClientInfo);

// For tests and diagnostics: open stream responses and the largest queue
// any of them has held.
int liveStreamConnectionCount();
std::size_t liveStreamLargestQueue();
