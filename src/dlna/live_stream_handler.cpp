/*
 * Answers HTTP requests for the live stream and feeds each open response from the ring of its
 * output. A request passes the method check, gets its headers and range answer, and, if it is a
 * GET that streams, joins the connection list. A repeating timer then moves ring bytes into the
 * response bodies, limited by what each still has queued, and the server's signals report bytes
 * written and the end of a response. The list and timer belong to the UPnP thread and need no
 * lock; the atomics carry the output choice and the figures for other threads.
 */
#include "dlna/live_stream_handler.h"

#include <libgupnp/gupnp.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <atomic>
#include <list>
#include <vector>

#include "dlna/byte_range.h"
#include "stream/live_stream_ring.h"

namespace {

constexpr const char* kDefaultUserAgent = "YentPlatinum/1.0.4.11";
constexpr const char* kContentType = "video/mpeg";
constexpr const char* kPlaystation = "PLAYSTATION 3";
constexpr const char* kContentFeatures =
    "DLNA.ORG_PN=MPEG_PS_PAL;DLNA.ORG_OP=01;DLNA.ORG_CI=0;"
    "DLNA.ORG_FLAGS=01500000000000000000000000000000";
constexpr const char* kPlaystationFeatures = "DLNA.ORG_OP=01";
// How often waiting responses look at their ring: the reader's 5 ms wait.
constexpr guint kPumpIntervalMs = 5;
constexpr int32_t kReadChunk = 64 * 1024;

// Holds its own reference to the message, taken when streaming begins and dropped in finished or
// closeLiveStreams. The output is fixed at the request, so a later change of the current output
// does not move an open stream.
struct StreamConnection {
  SoupServerMessage* message;
  int output;
  GSource* peerWatch = nullptr;  // notices the client going while nothing is written
  std::size_t queued = 0;        // appended, not yet written to the socket
  bool ended = false;
};

std::atomic<int> playedOutput{1};
std::list<StreamConnection> connections;  // UPnP thread only
// Null exactly while no timer is attached; ensurePump relies on this to avoid starting a second
// one.
GSource* pumpSource = nullptr;
// A copy of the list's size, so waitForLiveStreamsToEnd can poll from another thread without
// touching the list.
std::atomic<int> connectionCount{0};
std::atomic<std::size_t> largestQueue{0};

void noteQueue(std::size_t queued) {
  std::size_t seen = largestQueue.load();
  // A failed exchange loads the newer value into seen, so the loop ends as soon as the stored
  // maximum is at least as large. The value never goes down.
  while (queued > seen && !largestQueue.compare_exchange_weak(seen, queued)) {
  }
}

// Moves ring bytes into every connection with room in its queue. A
// connection whose peer stops reading keeps a full queue and takes nothing,
// so the others go on.
gboolean pumpStreams(gpointer) {
  std::vector<uint8_t> buffer(kReadChunk);
  for (StreamConnection& connection : connections) {
    if (connection.ended) continue;
    SoupMessageBody* body = soup_server_message_get_response_body(connection.message);
    bool appended = false;
    while (connection.queued < kLiveStreamQueueBytes) {
      // The read is cut to what the queue can still take: with 10000 bytes left it asks for 10000,
      // not 65536. So the queue never passes its limit.
      const auto room = static_cast<int32_t>(
          std::min<std::size_t>(kReadChunk, kLiveStreamQueueBytes - connection.queued));
      const int32_t taken = liveRingRead(liveStreamRing(connection.output), buffer.data(), room);
      // The end still has to be sent, so it counts as appended and the message is unpaused below.
      // The connection stays in the list until the finished signal removes it.
      if (taken == kLiveRingEnded) {
        soup_message_body_complete(body);
        connection.ended = true;
        appended = true;
        break;
      }
      // Nothing to read at the moment; the next timer round tries again.
      if (taken <= 0) break;
      // The body takes a copy, which lets one buffer serve all reads and connections of this
      // round.
      soup_message_body_append(body, SOUP_MEMORY_COPY, buffer.data(), static_cast<gsize>(taken));
      connection.queued += static_cast<std::size_t>(taken);
      appended = true;
    }
    noteQueue(connection.queued);
    // A response that has run out of body data waits until it is unpaused, so this is needed after
    // new data or the end, and pointless without either.
    if (appended) soup_server_message_unpause(connection.message);
  }
  if (connections.empty()) {
    // Returning G_SOURCE_REMOVE detaches the timer, and the reference kept here is dropped
    // separately. Clearing the pointer lets the next connection start a new timer.
    g_source_unref(pumpSource);
    pumpSource = nullptr;
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

void ensurePump() {
  if (pumpSource) return;
  pumpSource = g_timeout_source_new(kPumpIntervalMs);
  g_source_set_callback(pumpSource, pumpStreams, nullptr, nullptr);
  // Attached to the calling thread's own context, so the timer runs on the UPnP thread, where the
  // list may be touched.
  g_source_attach(pumpSource, g_main_context_get_thread_default());
}

// Callbacks carry the message and look the connection up here, so one that comes after the entry
// was erased finds end() instead of a stale address.
std::list<StreamConnection>::iterator findConnection(SoupServerMessage* message) {
  return std::find_if(connections.begin(), connections.end(),
                      [message](const StreamConnection& c) { return c.message == message; });
}

void stopWatchingPeer(StreamConnection& connection) {
  if (!connection.peerWatch) return;
  // Destroying detaches the source from its context; the unref then drops the reference kept in
  // the connection. Both are needed to release it.
  g_source_destroy(connection.peerWatch);
  g_source_unref(connection.peerWatch);
  connection.peerWatch = nullptr;
}

// Completing the body lets the response end; the server's end then closes
// the connection (every answer carries "Connection: close").
void endBody(StreamConnection& connection) {
  // The pump or the peer watch may already have completed the body, and it must be completed only
  // once.
  if (connection.ended) return;
  soup_message_body_complete(soup_server_message_get_response_body(connection.message));
  connection.ended = true;
  soup_server_message_unpause(connection.message);
}

// While the ring is empty nothing is written, so the server would never
// notice a client that has gone: its socket is watched instead. Bytes a
// client sends after its request mean nothing and are dropped; its close or
// an error ends the response, which releases everything it held.
gboolean peerActivity(GSocket* socket, GIOCondition condition, gpointer data) {
  auto* message = static_cast<SoupServerMessage*>(data);
  // A hang-up or socket error settles it without a read.
  bool gone = (condition & (G_IO_HUP | G_IO_ERR)) != 0;
  if (!gone) {
    char dropped[1024];
    GError* error = nullptr;
    const gssize got =
        g_socket_receive_with_blocking(socket, dropped, sizeof dropped, FALSE, nullptr, &error);
    // A read of 0 bytes is the peer's orderly close. A negative result means gone as well, except
    // for "would block", which only says that no data is waiting.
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
  // Without a socket the connection runs unwatched, and its null peerWatch is accepted wherever
  // the watch is released.
  if (!socket) return;
  const auto watched = static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR);
  connection.peerWatch = g_socket_create_source(socket, watched, nullptr);
  // The source holds the message without a reference of its own. It stays valid because the
  // connection's reference is dropped only after the watch has been stopped.
  g_source_set_callback(connection.peerWatch, G_SOURCE_FUNC(peerActivity), connection.message,
                        nullptr);
  g_source_attach(connection.peerWatch, g_main_context_get_thread_default());
}

void wroteBodyData(SoupServerMessage* message, guint size, gpointer) {
  auto it = findConnection(message);
  // The subtraction is limited to what is queued, since the unsigned count would wrap: 100 queued
  // and 150 reported gives 0.
  if (it != connections.end()) it->queued -= std::min<std::size_t>(it->queued, size);
}

void finished(SoupServerMessage* message, gpointer) {
  auto it = findConnection(message);
  if (it == connections.end()) return;
  // The address of the list serves as a tag shared by both handlers, so one call disconnects them
  // and leaves foreign handlers alone.
  g_signal_handlers_disconnect_by_data(message, &connections);
  stopWatchingPeer(*it);
  connections.erase(it);
  connectionCount.store(static_cast<int>(connections.size()));
  // Comes last, because the peer watch and the list entry still refer to the message until the
  // steps above are done.
  g_object_unref(message);
}

std::string headerValue(SoupMessageHeaders* headers, const char* name) {
  const char* value = soup_message_headers_get_one(headers, name);
  return value ? value : "";
}

void setRangeAnswer(SoupServerMessage* message, SoupMessageHeaders* request,
                    SoupMessageHeaders* response) {
  const char* range = soup_message_headers_get_one(request, "Range");
  if (!range) {
    soup_server_message_set_status(message, SOUP_STATUS_OK, nullptr);
    soup_message_headers_set_content_length(response, kLiveStreamLength);
    return;
  }
  const RangeAnswer answer = answerRange(range, kLiveStreamLength);
  if (answer.kind != RangeAnswer::Satisfiable) {
    soup_server_message_set_status(message, SOUP_STATUS_REQUESTED_RANGE_NOT_SATISFIABLE, nullptr);
    soup_message_headers_replace(response, "Content-Range", "bytes */9999999999");
    soup_message_headers_set_content_length(response, 0);
    return;
  }
  // Seeking moves nothing: a range is answered as asked, with the live
  // bytes as its content.
  soup_server_message_set_status(message, SOUP_STATUS_PARTIAL_CONTENT, nullptr);
  // Both ends are included: first 100 and last 199 give a content length of 100.
  soup_message_headers_set_content_range(response, answer.first, answer.last, kLiveStreamLength);
  soup_message_headers_set_content_length(response, answer.last - answer.first + 1);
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

  // Sets the status that is read back below, so it has to run before the decision whether to
  // stream.
  setRangeAnswer(message, request, response);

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
  // A time-seek request that would otherwise stream becomes 406, while an unsatisfiable range
  // keeps its 416. Both go out with an empty body.
  if (soup_message_headers_get_one(request, "TimeSeekRange.dlna.org") || !streams) {
    if (streams) soup_server_message_set_status(message, SOUP_STATUS_NOT_ACCEPTABLE, nullptr);
    soup_message_headers_set_content_length(response, 0);
    return;
  }
  // A HEAD request ends here with the same headers and content length as a GET, but without
  // joining the list.
  if (g_ascii_strcasecmp(soup_server_message_get_method(message), "HEAD") == 0) return;

  // The body ends only with the stream; the connection ends with it.
  SoupMessageBody* body = soup_server_message_get_response_body(message);
  // Lets the server discard each chunk once it is written. Otherwise the body of a stream that
  // runs for hours would stay in memory.
  soup_message_body_set_accumulate(body, FALSE);
  connections.push_back({static_cast<SoupServerMessage*>(g_object_ref(message)), output});
  // Called on the stored element, not on a temporary, so the source lands in the entry that
  // finished and peerActivity will find.
  watchPeer(connections.back());
  connectionCount.store(static_cast<int>(connections.size()));
  g_signal_connect(message, "wrote-body-data", G_CALLBACK(wroteBodyData), &connections);
  g_signal_connect(message, "finished", G_CALLBACK(finished), &connections);
  ensurePump();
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
  // The substitute does not contain the PlayStation marker, so a client that names no agent gets
  // the general content features unless X-AV-Client-Info says otherwise.
  if (!soup_message_headers_get_one(request, "User-Agent")) {
    soup_message_headers_replace(request, "User-Agent", kDefaultUserAgent);
  }
  serveLiveStream(message);
}

}  // namespace

void addLiveStreamHandler(GUPnPContext* context) {
  // The handler does not look at the path, so any request the server passes to it is answered with
  // the stream.
  gupnp_context_add_server_handler(context, FALSE, "/", handleRequest, nullptr, nullptr);
}

// Must run on the UPnP thread, because it edits the list and drives that thread's context.
void closeLiveStreams() {
  for (StreamConnection& connection : connections) endBody(connection);
  GMainContext* context = g_main_context_get_thread_default();
  // The iterations let the finished signals run, and these erase their entries from the list. They
  // do not block and stop after 200, so a client that reads nothing cannot hold up the shutdown.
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
  // The pump may have removed itself during the iterations above, in which case the pointer is
  // already null.
  if (pumpSource) {
    g_source_destroy(pumpSource);
    g_source_unref(pumpSource);
    pumpSource = nullptr;
  }
}

// Out-of-range values go to the nearest ring: -1 becomes 0. Only requests that arrive later use
// the new value.
void setCurrentOutput(int output) { playedOutput.store(std::clamp(output, 0, kLiveRingCount - 1)); }

std::string liveStreamContentFeatures(const std::string& userAgent,
                                      const std::string& avClientInfo) {
  // Either header is enough, and the comparison is case-sensitive.
  if (userAgent.find(kPlaystation) != std::string::npos ||
      avClientInfo.find(kPlaystation) != std::string::npos) {
    return kPlaystationFeatures;
  }
  return kContentFeatures;
}

int liveStreamConnectionCount() { return connectionCount.load(); }
// The largest queue of any connection so far; it is not reset when streams close.
std::size_t liveStreamLargestQueue() { return largestQueue.load(); }
