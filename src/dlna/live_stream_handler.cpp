#include "dlna/live_stream_handler.h"

#include <glib-unix.h>
#include <libgupnp/gupnp.h>
#include <libsoup/soup.h>
#include <sys/eventfd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include "core/log.h"
#include "core/settings.h"
#include "dlna/byte_range.h"
#include "platform/clock.h"
#include "stream/live_stream_ring.h"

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

struct StreamConnection {
  SoupServerMessage* message = nullptr;
  int output = 1;
  std::unique_ptr<LiveRingReader> reader;  // this connection's own position
  int64_t remaining = 0;         // body bytes still to send (the announced length)
  GSource* peerWatch = nullptr;  // notices the client going while nothing is written
  std::size_t queued = 0;        // appended, not yet written to the socket
  bool ended = false;
  // From the renderer that was told to play this output: its read is
  // reported once it has gone on for kRealReadMs.
  std::string host;
  GSource* realReadTimer = nullptr;
  uint64_t sent = 0;  // written to the socket
  int64_t lastSentMs = 0;
};

// Who is about to read which output for real (any thread sets it).
struct Expectation {
  std::string host;
  bool armed = false;
};
std::mutex expectationMutex;
std::array<Expectation, kLiveRingCount> expectations;

std::atomic<int> playedOutput{1};
std::list<StreamConnection> connections;  // UPnP thread only
// The rings' wake-ups, watched while connections read them.
std::array<GSource*, kLiveRingCount> ringWatches{};
GSource* pumpSoon = nullptr;  // a pump queued because a queue has room again
std::atomic<int> connectionCount{0};
std::atomic<std::size_t> largestQueue{0};

void noteQueue(std::size_t queued) {
  std::size_t seen = largestQueue.load();
  while (queued > seen && !largestQueue.compare_exchange_weak(seen, queued)) {
  }
}

void completeBody(StreamConnection& connection) {
  soup_message_body_complete(soup_server_message_get_response_body(connection.message));
  connection.ended = true;
}

// Moves bytes from each connection's own reader into its queue while the
// queue has room. A connection whose peer stops reading keeps a full queue
// and takes nothing; the others go on, each from its own position.
void pumpStreams() {
  static std::vector<uint8_t> buffer(kReadChunk);
  for (StreamConnection& connection : connections) {
    if (connection.ended) continue;
    SoupMessageBody* body = soup_server_message_get_response_body(connection.message);
    bool appended = false;
    while (connection.queued < kLiveStreamQueueBytes) {
      const int64_t room = std::min<int64_t>(
          {kReadChunk, static_cast<int64_t>(kLiveStreamQueueBytes - connection.queued),
           connection.remaining});
      const int32_t taken =
          room > 0 ? connection.reader->read(buffer.data(), static_cast<int32_t>(room))
                   : kLiveRingEnded;
      if (taken == kLiveRingEnded) {
        completeBody(connection);
        appended = true;
        break;
      }
      if (taken <= 0) break;
      soup_message_body_append(body, SOUP_MEMORY_COPY, buffer.data(), static_cast<gsize>(taken));
      connection.queued += static_cast<std::size_t>(taken);
      connection.remaining -= taken;
      appended = true;
    }
    noteQueue(connection.queued);
    if (appended) soup_server_message_unpause(connection.message);
  }
}

gboolean ringChanged(gint fd, GIOCondition, gpointer) {
  eventfd_t count = 0;
  eventfd_read(fd, &count);
  pumpStreams();
  return G_SOURCE_CONTINUE;
}

void watchRing(int output) {
  GSource*& watch = ringWatches[static_cast<std::size_t>(output)];
  const int fd = liveStreamRing(output).wakeFd;
  if (watch || fd < 0) return;
  watch = g_unix_fd_source_new(fd, G_IO_IN);
  g_source_set_callback(watch, G_SOURCE_FUNC(ringChanged), nullptr, nullptr);
  g_source_attach(watch, g_main_context_get_thread_default());
}

void forgetSource(GSource*& source) {
  if (!source) return;
  g_source_destroy(source);
  g_source_unref(source);
  source = nullptr;
}

void stopWatchingRings() {
  for (GSource*& watch : ringWatches) forgetSource(watch);
  forgetSource(pumpSoon);
}

gboolean pumpNow(gpointer) {
  g_source_unref(pumpSoon);
  pumpSoon = nullptr;
  pumpStreams();
  return G_SOURCE_REMOVE;
}

void schedulePump() {
  if (pumpSoon) return;
  pumpSoon = g_idle_source_new();
  g_source_set_callback(pumpSoon, pumpNow, nullptr, nullptr);
  g_source_attach(pumpSoon, g_main_context_get_thread_default());
}

std::list<StreamConnection>::iterator findConnection(SoupServerMessage* message) {
  return std::find_if(connections.begin(), connections.end(),
                      [message](const StreamConnection& c) { return c.message == message; });
}

void stopWatchingPeer(StreamConnection& connection) {
  forgetSource(connection.peerWatch);
  forgetSource(connection.realReadTimer);
}

// Completing the body lets the response end; the server's end then closes
// the connection (every answer carries "Connection: close").
void endBody(StreamConnection& connection) {
  if (connection.ended) return;
  completeBody(connection);
  soup_server_message_unpause(connection.message);
}

// While the ring is empty nothing is written, so the server would never
// notice a client that has gone: its socket is watched instead. Bytes a
// client sends after its request mean nothing and are dropped; its close or
// an error ends the response, which releases everything it held.
gboolean peerActivity(GSocket* socket, GIOCondition condition, gpointer data) {
  auto* message = static_cast<SoupServerMessage*>(data);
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
  const auto it = findConnection(message);
  if (it == connections.end()) return G_SOURCE_REMOVE;
  // The source goes with this return; only the reference is dropped here.
  g_source_unref(it->peerWatch);
  it->peerWatch = nullptr;
  endBody(*it);
  return G_SOURCE_REMOVE;
}

void watchPeer(StreamConnection& connection) {
  GSocket* socket = soup_server_message_get_socket(connection.message);
  if (!socket) return;
  const auto watched = static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR);
  connection.peerWatch = g_socket_create_source(socket, watched, nullptr);
  g_source_set_callback(connection.peerWatch, G_SOURCE_FUNC(peerActivity), connection.message,
                        nullptr);
  g_source_attach(connection.peerWatch, g_main_context_get_thread_default());
}

void wroteBodyData(SoupServerMessage* message, guint size, gpointer) {
  auto it = findConnection(message);
  if (it == connections.end()) return;
  const bool wasFull = it->queued >= kLiveStreamQueueBytes;
  it->queued -= std::min<std::size_t>(it->queued, size);
  it->sent += size;
  it->lastSentMs = clockMs();
  // Not from inside the write: the pump appends to this very body.
  if (wasFull && it->queued < kLiveStreamQueueBytes) schedulePump();
}

void finished(SoupServerMessage* message, gpointer) {
  auto it = findConnection(message);
  if (it == connections.end()) return;
  g_signal_handlers_disconnect_by_data(message, &connections);
  stopWatchingPeer(*it);
  connections.erase(it);
  connectionCount.store(static_cast<int>(connections.size()));
  g_object_unref(message);
  if (connections.empty()) stopWatchingRings();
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

// A second after an expected renderer's connection opened: if it is still
// open (and still taking bytes, once it has taken any), that renderer really
// plays.
gboolean realReadDue(gpointer data) {
  auto* message = static_cast<SoupServerMessage*>(data);
  const auto it = findConnection(message);
  if (it == connections.end()) return G_SOURCE_REMOVE;
  g_source_unref(it->realReadTimer);
  it->realReadTimer = nullptr;
  if (it->ended || (it->sent > 0 && clockMs() - it->lastSentMs > kStillReadingMs)) {
    writeLogText("A live-stream reader stopped within its first second: a probe, from ",
                 it->host + " (" + std::to_string(it->sent) + " bytes, the last " +
                 std::to_string(clockMs() - it->lastSentMs) + " ms ago)");
    return G_SOURCE_REMOVE;
  }
  bool report = false;
  {
    std::lock_guard lock(expectationMutex);
    Expectation& expected = expectations[static_cast<std::size_t>(it->output)];
    if (expected.armed && expected.host == it->host) {
      expected.armed = false;
      report = true;
    }
  }
  if (report) {
    writeLogText("The TV reads its live stream: ",
                 it->host + (it->reader->position() < 0 ? " (still waiting for its key frame)" : ""));
    notifyLiveRead(it->output);
  }
  return G_SOURCE_REMOVE;
}

// Connections of the renderer told to play their output are watched for a
// real read; probes (bounded ranges, HEAD) never are.
void watchForRealRead(StreamConnection& connection, bool boundedRange) {
  if (boundedRange) return;
  connection.host = remoteHostOf(connection.message);
  {
    std::lock_guard lock(expectationMutex);
    const Expectation& expected = expectations[static_cast<std::size_t>(connection.output)];
    if (!expected.armed) return;
    if (expected.host != connection.host) {
      writeLogText("A live-stream reader that is not the TV told to play, from ",
                   connection.host + " (the TV is at " + expected.host + ")");
      return;
    }
  }
  connection.realReadTimer = g_timeout_source_new(kRealReadMs);
  g_source_set_callback(connection.realReadTimer, realReadDue, connection.message, nullptr);
  g_source_attach(connection.realReadTimer, g_main_context_get_thread_default());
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

void serveLiveStream(SoupServerMessage* message) {
  SoupMessageHeaders* request = soup_server_message_get_request_headers(message);
  SoupMessageHeaders* response = soup_server_message_get_response_headers(message);
  const int output = playedOutput.load();

  GDateTime* now = g_date_time_new_now_utc();
  char* date = soup_date_time_to_string(now, SOUP_DATE_HTTP);
  soup_message_headers_replace(response, "Date", date);
  g_free(date);
  g_date_time_unref(now);
  soup_message_headers_set_content_type(response, kContentType, nullptr);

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
  StreamConnection& connection = connections.emplace_back();
  connection.message = static_cast<SoupServerMessage*>(g_object_ref(message));
  connection.output = output;
  connection.reader = std::make_unique<LiveRingReader>(liveStreamRing(output), readerStart(extent));
  connection.remaining = extent.length;
  watchPeer(connection);
  watchForRealRead(connection, extent.bounded);
  connectionCount.store(static_cast<int>(connections.size()));
  g_signal_connect(message, "wrote-body-data", G_CALLBACK(wroteBodyData), &connections);
  g_signal_connect(message, "finished", G_CALLBACK(finished), &connections);
  watchRing(output);
  schedulePump();
}

void handleRequest(SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer) {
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
  serveLiveStream(message);
}

}  // namespace

void addLiveStreamHandler(GUPnPContext* context) {
  gupnp_context_add_server_handler(context, FALSE, "/", handleRequest, nullptr, nullptr);
}

void closeLiveStreams() {
  for (StreamConnection& connection : connections) endBody(connection);
  GMainContext* context = g_main_context_get_thread_default();
  for (int round = 0; round < 200 && !connections.empty(); ++round) {
    g_main_context_iteration(context, FALSE);
  }
  // Whatever did not finish by now is let go; the server's end drops it.
  for (StreamConnection& connection : connections) {
    g_signal_handlers_disconnect_by_data(connection.message, &connections);
    stopWatchingPeer(connection);
    g_object_unref(connection.message);
  }
  connections.clear();
  connectionCount.store(0);
  stopWatchingRings();
}

void setCurrentOutput(int output) { playedOutput.store(std::clamp(output, 0, kLiveRingCount - 1)); }

void expectLiveReader(int output, const std::string& host) {
  std::lock_guard lock(expectationMutex);
  expectations[static_cast<std::size_t>(std::clamp(output, 0, kLiveRingCount - 1))] = {host, true};
}

std::string liveStreamContentFeatures(const std::string& userAgent,
                                      const std::string& avClientInfo) {
  if (userAgent.find(kPlaystation) != std::string::npos ||
      avClientInfo.find(kPlaystation) != std::string::npos) {
    return kPlaystationFeatures;
  }
  return kContentFeatures;
}

int liveStreamConnectionCount() { return connectionCount.load(); }
std::size_t liveStreamLargestQueue() { return largestQueue.load(); }
