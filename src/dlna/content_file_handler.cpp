#include "dlna/content_file_handler.h"

#include <libgupnp/gupnp.h>
#include <libsoup/soup.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dlna/byte_range.h"
#include "dlna/content_directory.h"
#include "dlna/content_file.h"

namespace {

constexpr const char* kSendKey = "morvext-content-file";
// Read ahead of the socket: one block waits while the one before is written.
constexpr int64_t kBlockBytes = 64 * 1024;

// The part of a file still to be sent; released with its message.
struct FileSend {
  int fd;
  int64_t next;
  int64_t end;  // exclusive
};

void freeFileSend(gpointer data) {
  auto* send = static_cast<FileSend*>(data);
  ::close(send->fd);
  delete send;
}

// Appends the next block, or completes the body once all is appended. A
// file that cannot be read (any more) ends the body short: the client sees
// fewer bytes than announced, never other bytes.
void appendNextBlock(SoupServerMessage* message) {
  auto* send = static_cast<FileSend*>(g_object_get_data(G_OBJECT(message), kSendKey));
  if (!send) return;
  SoupMessageBody* body = soup_server_message_get_response_body(message);
  if (send->next >= send->end) {
    soup_message_body_complete(body);
    g_object_set_data(G_OBJECT(message), kSendKey, nullptr);
    return;
  }
  std::vector<char> block(static_cast<std::size_t>(std::min(kBlockBytes, send->end - send->next)));
  const ssize_t got = ::pread(send->fd, block.data(), block.size(), send->next);
  if (got <= 0) {
    soup_message_body_complete(body);
    g_object_set_data(G_OBJECT(message), kSendKey, nullptr);
    return;
  }
  send->next += got;
  soup_message_body_append(body, SOUP_MEMORY_COPY, block.data(), static_cast<gsize>(got));
}

void wroteChunk(SoupServerMessage* message, gpointer) { appendNextBlock(message); }

void handleFileRequest(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*,
                       gpointer) {
  SoupMessageHeaders* request = soup_server_message_get_request_headers(message);
  SoupMessageHeaders* response = soup_server_message_get_response_headers(message);
  const char* method = soup_server_message_get_method(message);
  const bool head = g_ascii_strcasecmp(method, "HEAD") == 0;
  if (!head && g_ascii_strcasecmp(method, "GET") != 0) {
    soup_server_message_set_status(message, SOUP_STATUS_METHOD_NOT_ALLOWED, nullptr);
    soup_message_headers_replace(response, "Allow", "GET, HEAD");
    return;
  }
  auto file = openContentFile(kContentFileRoot, path ? path : "");
  if (!file) {
    soup_server_message_set_status(message, SOUP_STATUS_NOT_FOUND, nullptr);
    return;
  }
  const ContentFileKind kind = contentFileKind(file->path());
  soup_message_headers_set_content_type(response, kind.contentType.c_str(), nullptr);
  soup_message_headers_replace(response, "Accept-Ranges", "bytes");
  if (soup_message_headers_get_one(request, "getcontentFeatures.dlna.org")) {
    soup_message_headers_replace(response, "contentFeatures.DLNA.ORG", kind.features.c_str());
  }
  const int64_t size = file->size();
  int64_t first = 0;
  int64_t last = size - 1;
  const char* range = soup_message_headers_get_one(request, "Range");
  if (range) {
    const RangeAnswer answer = answerRange(range, size);
    if (answer.kind != RangeAnswer::Satisfiable) {
      soup_server_message_set_status(message, SOUP_STATUS_REQUESTED_RANGE_NOT_SATISFIABLE,
                                     nullptr);
      soup_message_headers_replace(response, "Content-Range",
                                   ("bytes */" + std::to_string(size)).c_str());
      soup_message_headers_set_content_length(response, 0);
      return;
    }
    first = answer.first;
    last = answer.last;
    soup_server_message_set_status(message, SOUP_STATUS_PARTIAL_CONTENT, nullptr);
    soup_message_headers_set_content_range(response, first, last, size);
  } else {
    soup_server_message_set_status(message, SOUP_STATUS_OK, nullptr);
  }
  soup_message_headers_set_content_length(response, last - first + 1);
  if (head || last < first) return;

  SoupMessageBody* body = soup_server_message_get_response_body(message);
  soup_message_body_set_accumulate(body, FALSE);
  g_object_set_data_full(G_OBJECT(message), kSendKey, new FileSend{file->release(), first, last + 1},
                         freeFileSend);
  g_signal_connect(message, "wrote-chunk", G_CALLBACK(wroteChunk), nullptr);
  appendNextBlock(message);
}

}  // namespace

void addContentFileHandler(GUPnPContext* context) {
  // The longest matching path wins, so these addresses no longer reach the
  // live stream's handler at "/".
  const std::string prefix = kContentFilePathPrefix;
  gupnp_context_add_server_handler(context, FALSE, prefix.substr(0, prefix.size() - 1).c_str(),
                                   handleFileRequest, nullptr, nullptr);
}
