#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Follows the bytes a WebSocket client sends: the HTTP head of its handshake,
// then frame after frame, and tells when a frame comes without a mask. RFC
// 6455 requires every client frame to be masked (so a page cannot make its
// bytes look like another protocol on the wire) and a server to close the
// connection otherwise; libwebsockets 4.1 does not look. A head that asks for
// no WebSocket upgrade is let through unread.
class ClientFrameCheck {
 public:
  // Takes the next SIZE bytes; false from the first unmasked frame on.
  bool take(const char* bytes, std::size_t size);

 private:
  enum class Phase {
    Head,
    PassThrough,
    FirstByte,
    LengthByte,
    ExtendedLength,
    Mask,
    Payload,
    Refused
  };

  void endOfHead();

  Phase phase_ = Phase::Head;
  std::string head_;  // the head so far, up to kHeadLimit bytes
  int toCome_ = 0;    // bytes of the extended length or the mask still to come
  uint64_t payloadLeft_ = 0;
};
