#pragma once
// Delivery of the live MPEG transport stream from the outputs' rings to
// renderers, on the media server's HTTP server, for every path the stack
// does not serve itself. Runs on the UPnP thread. Only the files of this
// folder include it.
#include <libsoup/soup.h>

#include <condition_variable>
#include <cstddef>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "stream/live_stream_ring.h"

typedef struct _GUPnPContext GUPnPContext;
class LiveStreams;

// The length every stream response announces.
constexpr long long kLiveStreamLength = 9999999999LL;
// The most bytes one connection holds that its peer has not taken yet.
constexpr std::size_t kLiveStreamQueueBytes = 256 * 1024;

// The "ContentFeatures.DLNA.ORG" value for a client with these headers.
std::string liveStreamContentFeatures(const std::string& userAgent,
                                      const std::string& avClientInfo);

class LiveDelivery {
 public:
  explicit LiveDelivery(LiveStreams& streams);
  LiveDelivery(const LiveDelivery&) = delete;
  LiveDelivery& operator=(const LiveDelivery&) = delete;

  // UPnP thread: serve every path the stack does not; end every open
  // response (at DLNA stop).
  void addTo(GUPnPContext* context);
  void closeAll();

  // Any thread: the renderer at HOST (the host of its description address)
  // is about to be told to play OUTPUT; its first real read of the stream is
  // reported once to the live streams.
  void expectReader(int output, const std::string& host);

  // Any thread: open stream responses (of OUTPUT, or of all), the largest
  // queue any of them has held.
  int connectionCount() const;
  int connectionCount(int output) const;
  std::size_t largestQueue() const;
  // Waits until no response is open any more, at most MILLISECONDS.
  bool waitUntilNoConnections(int milliseconds);

  // What the stack's callbacks reach (UPnP thread).
  struct Connection {
    LiveDelivery* delivery = nullptr;
    SoupServerMessage* message = nullptr;
    int output = 1;
    std::unique_ptr<LiveRingReader> reader;  // this connection's own position
    int64_t remaining = 0;         // body bytes still to send (the announced length)
    GSource* peerWatch = nullptr;  // notices the client going while nothing is written
    std::size_t queued = 0;        // appended, not yet written to the socket
    bool ended = false;
    // From the renderer that was told to play this output: its read is
    // reported as it opens, and taken back as a probe when it does not go on
    // for a second (the timer runs meanwhile).
    std::string host;
    GSource* realReadTimer = nullptr;
    uint64_t sent = 0;  // written to the socket
    int64_t lastSentMs = 0;
  };
  void serve(SoupServerMessage* message);
  void pump();
  void schedulePump();
  void pumpDue();
  void wrote(SoupServerMessage* message, unsigned size);
  void finished(SoupServerMessage* message);
  void peerGone(Connection& connection);
  void realReadDue(Connection& connection);
  // A reported read that ended within its first second: a probe, unless
  // another read of the same TV goes on.
  void probeEnded(const Connection& connection);

 private:
  std::list<Connection>::iterator find(SoupServerMessage* message);
  void watchRing(int output, LiveStreamRing& ring);
  void stopWatchingRings();
  void watchPeer(Connection& connection);
  void watchForRealRead(Connection& connection, bool boundedRange);
  void countConnections();

  LiveStreams& streams_;
  std::list<Connection> connections_;  // UPnP thread only
  // The rings' wake-ups, watched while connections read them.
  std::map<int, GSource*> ringWatches_;
  GSource* pumpSoon_ = nullptr;  // a pump queued because a queue has room again
  std::vector<uint8_t> buffer_;

  // Who is about to read which output for real (any thread sets it).
  struct Expectation {
    int output;
    std::string host;
  };
  std::mutex expectationMutex_;
  std::vector<Expectation> expectations_;

  mutable std::mutex countMutex_;
  std::condition_variable countChanged_;
  std::map<int, int> counts_;  // open responses per output
  std::size_t largestQueue_ = 0;
};
