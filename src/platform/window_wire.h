#pragma once
// The framing of one message-window exchange over a Unix-domain socket:
// the sender writes a fixed header (and the copy-data bytes), the receiver
// answers with a fixed reply. Both ends are on this machine, so fields are
// in host byte order.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/message_window.h"

namespace platform::detail {

using Deadline = std::chrono::steady_clock::time_point;

// Generous: a receiver may be showing a message box while it handles one.
constexpr auto kExchangeTimeout = std::chrono::seconds(10);
// Large enough for a 1280 x 720 x 4 capture picture with room to spare.
constexpr std::size_t kMaxCopyDataBytes = 16 * 1024 * 1024;

// SharedCopyData: the bytes are not on the socket; the header comes with the
// descriptor of a sealed shared memory that holds them.
enum class WireKind : uint16_t { Plain = 1, CopyData = 2, SharedCopyData = 3 };

struct WireRequest {
  WireKind kind = WireKind::Plain;
  WindowHandle target = 0;
  uint32_t message = 0;
  uint64_t wParam = 0;
  int64_t lParam = 0;
  uint32_t dwData = 0;
  uint32_t size = 0;  // bytes that follow the header
};

constexpr std::size_t kRequestHeaderBytes = 40;
constexpr std::size_t kReplyBytes = 16;

void encodeRequest(const WireRequest& request, uint8_t (&out)[kRequestHeaderBytes]);
std::optional<WireRequest> decodeRequest(const uint8_t (&in)[kRequestHeaderBytes]);
// handled false: the window refused or is going away; nothing was delivered.
void encodeReply(bool handled, LResult result, uint8_t (&out)[kReplyBytes]);
std::optional<std::optional<LResult>> decodeReply(const uint8_t (&in)[kReplyBytes]);

// Blocking I/O on a non-blocking socket, bounded by DEADLINE. While waiting
// on the main loop's thread, messages sent to its own windows are handled.
bool writeAll(int fd, const void* data, std::size_t size, Deadline deadline);
bool readAll(int fd, void* data, std::size_t size, Deadline deadline);
// The same, with a descriptor passed along with the first bytes (PASSED) or
// taken from them (TAKEN, -1 when none came; further ones are closed).
bool writeAllPassing(int fd, const void* data, std::size_t size, int passed, Deadline deadline);
bool readAllTaking(int fd, void* data, std::size_t size, int& taken, Deadline deadline);

// Copies SIZE bytes out of a descriptor passed with a SharedCopyData request
// into OUT; false when it is no sealed shared memory of at least that size.
bool copySharedBytes(int descriptor, std::size_t size, uint8_t* out);

}  // namespace platform::detail
