#include "dlna/live_stream_handler.h"

#include <glib-unix.h>
#include <libgupnp/gupnp.h>
#include <libsoup/soup.h>
#include <sys/eventfd.h>

#include <algorithm>

#include "core/log.h"
#include "core/settings.h"
#include "dlna/byte_range.h"
#include "dlna/didl_lite.h"
#include "platform/clock.h"
#include "stream/live_streams.h"

namespace {

constexpr const char* kDefaultUserAgent = "YentPlatinum/1.0.4.11";
constexpr const char* kContentType = "video/mpeg";
constexpr const char* kPlaystation = "PLAYSTATION 3";
constexpr const char* kContentFeatures =
    "DLNA.ORG_PN=MPEG_PS_PAL;DLNA.ORG_OP=01;DLNA.ORG_CI=0;"
    "DLNA.ORG_FLAGS=01500000000000000000000000000000";
constexpr const char* kPlaystationFeatures = "DLNA.ORG_OP=01";
constexpr int32_t kReadChunk = 64 * 1024;
// A renderer's read counts as real once its connection has stayed open this
// long; one that closes sooner was a probe.
constexpr guint kRealReadMs = 1000;
// ... and, when it has taken bytes, it must still be taking them: the socket
// took bytes this recently. One that has taken none yet waits for the key
// frame asked for it (on a busy machine that can take most of a second).
constexpr int64_t kStillReadingMs = 500;

using Connection = LiveDelivery::Connection;

void completeBody(Connection& connection) {
  soup_message_body_complete(soup_server_message_get_response_body(connection.message));
  connection.ended = true;
}

void forgetSource(GSource*& source) {
  if (!source) return;
  g_source_destroy(source);
  g_source_unref(source);
  source = nullptr;
}

void stopWatchingPeer(Connection& connection) {
  forgetSource(connection.peerWatch);
  forgetSource(connection.realReadTimer);
}

// Completing the body lets the response end; the server's end then closes
// the connection (every answer carries "Connection: close").
void endBody(Connection& connection) {
  if (connection.ended) return;
  completeBody(connection);
  soup_server_message_unpause(connection.message);
}

gboolean ringChanged(gint fd, GIOCondition, gpointer data) {
  eventfd_t count = 0;
  eventfd_read(fd, &count);
  static_cast<LiveDelivery*>(data)->pump();
  return G_SOURCE_CONTINUE;
}

gboolean pumpNow(gpointer data) {
  static_cast<LiveDelivery*>(data)->pumpDue();
  return G_SOURCE_REMOVE;
}

// While the ring is empty nothing is written, so the server would never
// notice a client that has gone: its socket is watched instead. Bytes a
// client sends after its request mean nothing and are dropped; its close or
// an error ends the response, which releases everything it held.
gboolean peerActivity(GSocket* socket, GIOCondition condition, gpointer data) {
  bool gone = (condition & (G_IO_HUP | G_IO_ERR)) != 0;
  if (!gone) {
    char dropped[1024];
    GError* error = nullptr;
    const gssize got =
        g_socket_receive_with_blocking(socket, dropped, sizeof dropped, FALSE, nullptr, &error);
    gone = got == 0 || (got < 0 && !g_error_matches(error, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK));
    if (error) g_error_free(error);
  }
  if (!gone) return G_SOURCE_CONTINUE;
  // The source goes with this return (the connection holds it until then).
  auto* connection = static_cast<Connection*>(data);
  connection->delivery->peerGone(*connection);
  return G_SOURCE_REMOVE;
}

void wroteBodyData(SoupServerMessage* message, guint size, gpointer data) {
  static_cast<LiveDelivery*>(data)->wrote(message, size);
}

void messageFinished(SoupServerMessage* message, gpointer data) {
  static_cast<LiveDelivery*>(data)->finished(message);
}

gboolean realReadTimerDue(gpointer data) {
  auto* connection = static_cast<Connection*>(data);
  connection->delivery->realReadDue(*connection);
  return G_SOURCE_REMOVE;
}

// The address a client connected from, as the renderer's description names
// it (an IPv4 peer of a dual-stack socket is written as a mapped address).
std::string remoteHostOf(SoupServerMessage* message) {
  const char* host = soup_server_message_get_remote_host(message);
  std::string text = host ? host : "";
  constexpr std::string_view kMapped = "::ffff:";
  if (text.size() > kMapped.size() && text.compare(0, kMapped.size(), kMapped) == 0 &&
      text.find('.') != std::string::npos) {
    text.erase(0, kMapped.size());
  }
  return text;
}

std::string headerValue(SoupMessageHeaders* headers, const char* name) {
  const char* value = soup_message_headers_get_one(headers, name);
  return value ? value : "";
}

// What the body of an answer is: its length and whether a range bounds it.
struct BodyExtent {
  int64_t first = 0;
  int64_t length = kLiveStreamLength;
  bool bounded = false;  // a range that ends before the announced end
};

BodyExtent setRangeAnswer(SoupServerMessage* message, SoupMessageHeaders* request,
                          SoupMessageHeaders* response) {
  const char* range = soup_message_headers_get_one(request, "Range");
  if (!range) {
    soup_server_message_set_status(message, SOUP_STATUS_OK, nullptr);
    soup_message_headers_set_content_length(response, kLiveStreamLength);
    return {};
  }
  const RangeAnswer answer = answerRange(range, kLiveStreamLength);
  if (answer.kind != RangeAnswer::Satisfiable) {
    soup_server_message_set_status(message, SOUP_STATUS_REQUESTED_RANGE_NOT_SATISFIABLE, nullptr);
    soup_message_headers_replace(response, "Content-Range", "bytes */9999999999");
    soup_message_headers_set_content_length(response, 0);
    return {0, 0, true};
  }
  // Seeking moves nothing: a range is answered as asked, with the live
  // bytes as its content.
  soup_server_message_set_status(message, SOUP_STATUS_PARTIAL_CONTENT, nullptr);
  soup_message_headers_set_content_range(response, answer.first, answer.last, kLiveStreamLength);
  soup_message_headers_set_content_length(response, answer.last - answer.first + 1);
  return {answer.first, answer.last - answer.first + 1, answer.last < kLiveStreamLength - 1};
}

// Where a new reader starts: a renderer at the live edge, with a key frame
// made for it; a probe of a bounded range at once, at the newest key frame;
// with play_after_intro a renderer starting at byte 0 gets the output's
// stream from its oldest bytes, as it always did. A reconnect further on
// joins at the live edge in either order.
LiveRingStart readerStart(const BodyExtent& extent) {
  if (extent.bounded) return LiveRingStart::NewestKeyFrame;
  if (extent.first == 0 && currentSettings().playAfterIntro) return LiveRingStart::StreamStart;
  return LiveRingStart::NewKeyFrame;
}

void handleRequest(SoupServer*, SoupServerMessage* message, const char*, GHashTable*,
                   gpointer data) {
  const char* method = soup_server_message_get_method(message);
  if (g_ascii_strcasecmp(method, "GET") != 0 && g_ascii_strcasecmp(method, "HEAD") != 0) {
    soup_server_message_set_status(message, SOUP_STATUS_METHOD_NOT_ALLOWED, nullptr);
    soup_message_headers_replace(soup_server_message_get_response_headers(message), "Allow",
                                 "GET, HEAD");
    return;
  }
  SoupMessageHeaders* request = soup_server_message_get_request_headers(message);
  if (!soup_message_headers_get_one(request, "User-Agent")) {
    soup_message_headers_replace(request, "User-Agent", kDefaultUserAgent);
  }
  static_cast<LiveDelivery*>(data)->serve(message);
}

}  // namespace

LiveDelivery::LiveDelivery(LiveStreams& streams) : streams_(streams), buffer_(kReadChunk) {}

// Moves bytes from each connection's own reader into its queue while the
// queue has room. A connection whose peer stops reading keeps a full queue
// and takes nothing; the others go on, each from its own position.
void LiveDelivery::pump() {
  std::size_t largest = 0;
  for (Connection& connection : connections_) {
    if (connection.ended) continue;
    SoupMessageBody* body = soup_server_message_get_response_body(connection.message);
    bool appended = false;
    while (connection.queued < kLiveStreamQueueBytes) {
      const int64_t room = std::min<int64_t>(
          {kReadChunk, static_cast<int64_t>(kLiveStreamQueueBytes - connection.queued),
           connection.remaining});
      const int32_t taken =
          room > 0 ? connection.reader->read(buffer_.data(), static_cast<int32_t>(room))
                   : kLiveRingEnded;
      if (taken == kLiveRingEnded) {
        completeBody(connection);
        appended = true;
        break;
      }
      if (taken <= 0) break;
      soup_message_body_append(body, SOUP_MEMORY_COPY, buffer_.data(), static_cast<gsize>(taken));
      connection.queued += static_cast<std::size_t>(taken);
      connection.remaining -= taken;
      appended = true;
    }
    largest = std::max(largest, connection.queued);
    if (appended) soup_server_message_unpause(connection.message);
  }
  std::lock_guard lock(countMutex_);
  largestQueue_ = std::max(largestQueue_, largest);
}

void LiveDelivery::watchRing(int output, LiveStreamRing& ring) {
  GSource*& watch = ringWatches_[output];
  if (watch || ring.wakeFd < 0) return;
  watch = g_unix_fd_source_new(ring.wakeFd, G_IO_IN);
  g_source_set_callback(watch, G_SOURCE_FUNC(ringChanged), this, nullptr);
  g_source_attach(watch, g_main_context_get_thread_default());
}

void LiveDelivery::stopWatchingRings() {
  for (auto& [output, watch] : ringWatches_) forgetSource(watch);
  ringWatches_.clear();
  forgetSource(pumpSoon_);
}

void LiveDelivery::pumpDue() {
  g_source_unref(pumpSoon_);
  pumpSoon_ = nullptr;
  pump();
}

void LiveDelivery::schedulePump() {
  if (pumpSoon_) return;
  pumpSoon_ = g_idle_source_new();
  g_source_set_callback(pumpSoon_, pumpNow, this, nullptr);
  g_source_attach(pumpSoon_, g_main_context_get_thread_default());
}

std::list<Connection>::iterator LiveDelivery::find(SoupServerMessage* message) {
  return std::find_if(connections_.begin(), connections_.end(),
                      [message](const Connection& c) { return c.message == message; });
}

void LiveDelivery::peerGone(Connection& connection) {
  // Its source ends with the callback's return; only the reference goes.
  g_source_unref(connection.peerWatch);
  connection.peerWatch = nullptr;
  endBody(connection);
}

void LiveDelivery::watchPeer(Connection& connection) {
  GSocket* socket = soup_server_message_get_socket(connection.message);
  if (!socket) return;
  const auto watched = static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR);
  connection.peerWatch = g_socket_create_source(socket, watched, nullptr);
  g_source_set_callback(connection.peerWatch, G_SOURCE_FUNC(peerActivity), &connection, nullptr);
  g_source_attach(connection.peerWatch, g_main_context_get_thread_default());
}

void LiveDelivery::wrote(SoupServerMessage* message, unsigned size) {
  auto it = find(message);
  if (it == connections_.end()) return;
  const bool wasFull = it->queued >= kLiveStreamQueueBytes;
  it->queued -= std::min<std::size_t>(it->queued, size);
  it->sent += size;
  it->lastSentMs = clockMs();
  // Not from inside the write: the pump appends to this very body.
  if (wasFull && it->queued < kLiveStreamQueueBytes) schedulePump();
}

void LiveDelivery::finished(SoupServerMessage* message) {
  auto it = find(message);
  if (it == connections_.end()) return;
  const int output = it->output;
  g_signal_handlers_disconnect_by_data(message, this);
  const bool probe = it->realReadTimer != nullptr;
  stopWatchingPeer(*it);
  if (probe) probeEnded(*it);
  connections_.erase(it);
  countConnections();
  g_object_unref(message);
  if (connections_.empty()) stopWatchingRings();
  streams_.readerLeft(output);
}

void LiveDelivery::countConnections() {
  std::map<int, int> counts;
  for (const Connection& connection : connections_) ++counts[connection.output];
  {
    std::lock_guard lock(countMutex_);
    counts_ = std::move(counts);
  }
  countChanged_.notify_all();
}

// A second after an expected renderer's connection opened: if it is still
// open (and still taking bytes, once it has taken any), that renderer really
// plays; else it was a probe.
void LiveDelivery::realReadDue(Connection& connection) {
  g_source_unref(connection.realReadTimer);
  connection.realReadTimer = nullptr;
  if (connection.ended ||
      (connection.sent > 0 && clockMs() - connection.lastSentMs > kStillReadingMs)) {
    probeEnded(connection);
    return;
  }
  {
    std::lock_guard lock(expectationMutex_);
    const auto expected = std::find_if(
        expectations_.begin(), expectations_.end(), [&](const Expectation& e) {
          return e.output == connection.output && e.host == connection.host;
        });
    if (expected == expectations_.end()) return;
    expectations_.erase(expected);
  }
  writeLogText("The TV reads its live stream: ", connection.host);
}

void LiveDelivery::probeEnded(const Connection& connection) {
  writeLogText("A live-stream reader stopped within its first second: a probe, from ",
               connection.host + " (" + std::to_string(connection.sent) + " bytes, the last " +
                   std::to_string(clockMs() - connection.lastSentMs) + " ms ago)");
  // The TV's own read may already have opened beside the probe.
  for (const Connection& other : connections_)
    if (&other != &connection && !other.ended && other.realReadTimer != nullptr &&
        other.output == connection.output && other.host == connection.host)
      return;
  {
    std::lock_guard lock(expectationMutex_);
    const bool stillExpected = std::any_of(
        expectations_.begin(), expectations_.end(), [&](const Expectation& e) {
          return e.output == connection.output && e.host == connection.host;
        });
    if (!stillExpected) return;
  }
  streams_.readWasAProbe(connection.output);
}

// Connections of a renderer told to play their output are watched for a
// real read; probes (bounded ranges, HEAD) never are.
void LiveDelivery::watchForRealRead(Connection& connection, bool boundedRange) {
  if (boundedRange) return;
  connection.host = remoteHostOf(connection.message);
  {
    std::lock_guard lock(expectationMutex_);
    bool outputExpected = false;
    bool hostExpected = false;
    for (const Expectation& expected : expectations_) {
      if (expected.output != connection.output) continue;
      outputExpected = true;
      hostExpected = hostExpected || expected.host == connection.host;
    }
    if (!outputExpected) return;
    if (!hostExpected) {
      writeLogText("A live-stream reader that is not a TV told to play, from ", connection.host);
      return;
    }
  }
  connection.realReadTimer = g_timeout_source_new(kRealReadMs);
  g_source_set_callback(connection.realReadTimer, realReadTimerDue, &connection, nullptr);
  g_source_attach(connection.realReadTimer, g_main_context_get_thread_default());
  // Reported at once, so that what the TV is to see whole starts as it reads;
  // taken back if this turns out to be a probe.
  streams_.realRead(connection.output);
}

void LiveDelivery::serve(SoupServerMessage* message) {
  SoupMessageHeaders* request = soup_server_message_get_request_headers(message);
  SoupMessageHeaders* response = soup_server_message_get_response_headers(message);
  GUri* uri = soup_server_message_get_uri(message);
  const int output = liveStreamOutputOfPath(uri ? g_uri_get_path(uri) : "");

  GDateTime* now = g_date_time_new_now_utc();
  char* date = soup_date_time_to_string(now, SOUP_DATE_HTTP);
  soup_message_headers_replace(response, "Date", date);
  g_free(date);
  g_date_time_unref(now);
  soup_message_headers_set_content_type(response, kContentType, nullptr);

  LiveStreamRing* ring = streams_.ring(output);
  if (!ring) {
    soup_server_message_set_status(message, SOUP_STATUS_NOT_FOUND, nullptr);
    soup_message_headers_set_content_length(response, 0);
    return;
  }
  const BodyExtent extent = setRangeAnswer(message, request, response);

  if (soup_message_headers_get_one(request, "getcontentFeatures.dlna.org") &&
      !soup_message_headers_get_one(response, "ContentFeatures.DLNA.ORG")) {
    soup_message_headers_append(
        response, "ContentFeatures.DLNA.ORG",
        liveStreamContentFeatures(headerValue(request, "User-Agent"),
                                  headerValue(request, "X-AV-Client-Info"))
            .c_str());
  }
  if (!soup_message_headers_get_one(response, "TransferMode.DLNA.ORG")) {
    soup_message_headers_append(response, "TransferMode.DLNA.ORG", "Streaming");
  }

  const guint status = soup_server_message_get_status(message);
  const bool streams = status == SOUP_STATUS_OK || status == SOUP_STATUS_PARTIAL_CONTENT;
  if (soup_message_headers_get_one(request, "TimeSeekRange.dlna.org") || !streams) {
    if (streams) soup_server_message_set_status(message, SOUP_STATUS_NOT_ACCEPTABLE, nullptr);
    soup_message_headers_set_content_length(response, 0);
    return;
  }
  if (g_ascii_strcasecmp(soup_server_message_get_method(message), "HEAD") == 0) return;

  // The body ends only with the stream; the connection ends with it.
  SoupMessageBody* body = soup_server_message_get_response_body(message);
  soup_message_body_set_accumulate(body, FALSE);
  Connection& connection = connections_.emplace_back();
  connection.delivery = this;
  connection.message = static_cast<SoupServerMessage*>(g_object_ref(message));
  connection.output = output;
  connection.reader = std::make_unique<LiveRingReader>(*ring, readerStart(extent));
  connection.remaining = extent.length;
  watchPeer(connection);
  watchForRealRead(connection, extent.bounded);
  countConnections();
  g_signal_connect(message, "wrote-body-data", G_CALLBACK(wroteBodyData), this);
  g_signal_connect(message, "finished", G_CALLBACK(messageFinished), this);
  watchRing(output, *ring);
  streams_.readerJoined(output);
  schedulePump();
}

void LiveDelivery::addTo(GUPnPContext* context) {
  gupnp_context_add_server_handler(context, FALSE, "/", handleRequest, this, nullptr);
}

void LiveDelivery::closeAll() {
  for (Connection& connection : connections_) endBody(connection);
  GMainContext* context = g_main_context_get_thread_default();
  for (int round = 0; round < 200 && !connections_.empty(); ++round) {
    g_main_context_iteration(context, FALSE);
  }
  // Whatever did not finish by now is let go; the server's end drops it.
  for (Connection& connection : connections_) {
    g_signal_handlers_disconnect_by_data(connection.message, this);
    stopWatchingPeer(connection);
    g_object_unref(connection.message);
    streams_.readerLeft(connection.output);
  }
  connections_.clear();
  countConnections();
  stopWatchingRings();
  std::lock_guard lock(expectationMutex_);
  expectations_.clear();
}

void LiveDelivery::expectReader(int output, const std::string& host) {
  std::lock_guard lock(expectationMutex_);
  // One expectation per renderer host and output: a second Play replaces it.
  std::erase_if(expectations_,
                [&](const Expectation& e) { return e.output == output && e.host == host; });
  expectations_.push_back({output, host});
}

int LiveDelivery::connectionCount() const {
  std::lock_guard lock(countMutex_);
  int total = 0;
  for (const auto& [output, count] : counts_) total += count;
  return total;
}

int LiveDelivery::connectionCount(int output) const {
  std::lock_guard lock(countMutex_);
  const auto it = counts_.find(output);
  return it == counts_.end() ? 0 : it->second;
}

std::size_t LiveDelivery::largestQueue() const {
  std::lock_guard lock(countMutex_);
  return largestQueue_;
}

bool LiveDelivery::waitUntilNoConnections(int milliseconds) {
  std::unique_lock lock(countMutex_);
  return countChanged_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] {
    for (const auto& [output, count] : counts_)
      if (count > 0) return false;
    return true;
  });
}

std::string liveStreamContentFeatures(const std::string& userAgent,
                                      const std::string& avClientInfo) {
  // Either header is enough, and the comparison is case-sensitive.
  if (userAgent.find(kPlaystation) != std::string::npos ||
      avClientInfo.find(kPlaystation) != std::string::npos) {
    return kPlaystationFeatures;
  }
  return kContentFeatures;
}
