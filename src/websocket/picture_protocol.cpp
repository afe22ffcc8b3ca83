#include "websocket/picture_protocol.h"

#include <cstring>
#include <limits>

#include "websocket/received_text.h"
#include "websocket/websocket_server.h"

namespace {

constexpr lws_usec_t kPauseUs = 30 * 1000;

enum PicturePhase {
  kIdle = 0,      // nothing owed
  kPausing,       // waiting 30 ms before looking for a picture
  kLooking,       // waiting to be writable, then a newer picture or a second pause
  kHoldingLast,   // nothing new: waiting 30 ms before sending the last picture again
  kSendingLast,   // waiting to be writable to send the last picture again
};

void pauseThen(lws* wsi, PictureConnection& connection, PicturePhase phase) {
  connection.phase = phase;
  lws_set_timer_usecs(wsi, kPauseUs);
}

void waitWritable(lws* wsi, PictureConnection& connection, PicturePhase phase) {
  connection.phase = phase;
  lws_callback_on_writable(wsi);
}

// One binary message of the stream's last JPEG, then the next owed answer.
int sendLast(lws* wsi, PictureConnection& connection, PictureStream& stream) {
  if (lws_write(wsi, stream.jpeg(), stream.jpegSize(), LWS_WRITE_BINARY) < 0) return -1;
  if (connection.owed > 0) --connection.owed;
  if (connection.owed > 0) {
    pauseThen(wsi, connection, kPausing);
  } else {
    connection.phase = kIdle;
  }
  return 0;
}

int outputOf(const PictureConnection& connection) { return connection.output == 2 ? 2 : 1; }

// The live output a request names by the digit after its word, else 0.
int outputNamed(const char* afterWord) {
  if ((afterWord[0] == '1' || afterWord[0] == '2') && afterWord[1] == '\0') return afterWord[0] - '0';
  return 0;
}

// A whole message has arrived: its text from the second byte on.
void onRequest(lws* wsi, PictureConnection& connection, const PictureProtocol& protocol,
               PictureStreams& streams) {
  const std::size_t wordLength = std::strlen(protocol.request);
  if (std::strncmp(connection.text, protocol.request, wordLength) != 0) return;
  const int named = outputNamed(connection.text + wordLength);
  if (named != 0 && named != outputOf(connection)) {
    // The first answer on another output is its newest picture, even an old one.
    connection.output = named;
    (streams.*protocol.stream)(named).lastNumber = 0;
  }
  if (connection.owed < std::numeric_limits<unsigned>::max()) ++connection.owed;
  if (connection.phase == kIdle) pauseThen(wsi, connection, kPausing);
}

}  // namespace

int pictureStreamCallback(lws* wsi, lws_callback_reasons reason, void* user, void* in,
                          std::size_t len) {
  const lws_protocols* table = lws_get_protocol(wsi);
  if (table == nullptr || table->user == nullptr || user == nullptr) return 0;
  const auto& protocol = *static_cast<const PictureProtocol*>(table->user);
  auto& connection = *static_cast<PictureConnection*>(user);
  PictureStreams& streams = WebSocketServer::of(wsi).pictures();
  PictureStream& stream = (streams.*protocol.stream)(outputOf(connection));

  switch (reason) {
    case LWS_CALLBACK_ESTABLISHED:
      // A new viewer gets the newest picture at once, even an old one.
      stream.lastNumber = 0;
      connection.owed = 1;
      waitWritable(wsi, connection, kLooking);
      break;
    case LWS_CALLBACK_RECEIVE:
      appendAfterFirstByte(connection.text, sizeof connection.text, connection.length, in, len);
      if (lws_is_final_fragment(wsi) && lws_remaining_packet_payload(wsi) == 0) {
        onRequest(wsi, connection, protocol, streams);
        connection.length = 0;
      }
      break;
    case LWS_CALLBACK_TIMER:
      if (connection.phase == kPausing) waitWritable(wsi, connection, kLooking);
      else if (connection.phase == kHoldingLast) waitWritable(wsi, connection, kSendingLast);
      break;
    case LWS_CALLBACK_SERVER_WRITEABLE:
      if (connection.phase == kLooking) {
        if (stream.refresh(stream)) return sendLast(wsi, connection, stream);
        pauseThen(wsi, connection, kHoldingLast);
      } else if (connection.phase == kSendingLast) {
        return sendLast(wsi, connection, stream);
      }
      break;
    default:
      break;
  }
  return 0;
}

const PictureProtocol kWebPictureProtocol{&PictureStreams::web, "justImage"};
const PictureProtocol kThumbnailProtocol{&PictureStreams::thumbnail, "justThumb"};
