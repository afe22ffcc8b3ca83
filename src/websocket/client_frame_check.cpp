#include "websocket/client_frame_check.h"

#include <algorithm>
#include <cctype>

namespace {

// A handshake's head is a few hundred bytes; the library refuses far less
// than this. Only this much is kept to find the Upgrade header in.
constexpr std::size_t kHeadLimit = 16384;

std::string lowerCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool asksForWebSocket(const std::string& head) {
  std::size_t start = 0;
  while (start < head.size()) {
    std::size_t end = head.find('\n', start);
    if (end == std::string::npos) end = head.size();
    const std::string line = lowerCase(head.substr(start, end - start));
    const std::size_t colon = line.find(':');
    if (colon != std::string::npos) {
      std::string name = line.substr(0, colon);
      name.erase(name.find_last_not_of(" \t") + 1);
      if (name == "upgrade" && line.find("websocket", colon) != std::string::npos) return true;
    }
    start = end + 1;
  }
  return false;
}

}  // namespace

void ClientFrameCheck::endOfHead() {
  phase_ = asksForWebSocket(head_) ? Phase::FirstByte : Phase::PassThrough;
  head_.clear();
  head_.shrink_to_fit();
}

bool ClientFrameCheck::take(const char* bytes, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    switch (phase_) {
      case Phase::Head: {
        if (head_.size() < kHeadLimit) head_ += static_cast<char>(byte);
        // The head ends with an empty line (CR LF CR LF, or LF LF).
        const std::size_t n = head_.size();
        const bool ended = byte == '\n' && ((n >= 2 && head_[n - 2] == '\n') ||
                                            (n >= 4 && head_.compare(n - 4, 4, "\r\n\r\n") == 0));
        if (ended) endOfHead();
        break;
      }
      case Phase::PassThrough: return true;
      case Phase::FirstByte: phase_ = Phase::LengthByte; break;
      case Phase::LengthByte: {
        if ((byte & 0x80) == 0) {
          phase_ = Phase::Refused;
          return false;
        }
        const unsigned length = byte & 0x7F;
        payloadLeft_ = length < 126 ? length : 0;
        toCome_ = length == 126 ? 2 : length == 127 ? 8 : 4;
        phase_ = length < 126 ? Phase::Mask : Phase::ExtendedLength;
        break;
      }
      case Phase::ExtendedLength:
        payloadLeft_ = payloadLeft_ << 8 | byte;
        if (--toCome_ == 0) {
          toCome_ = 4;
          phase_ = Phase::Mask;
        }
        break;
      case Phase::Mask:
        if (--toCome_ == 0) phase_ = payloadLeft_ == 0 ? Phase::FirstByte : Phase::Payload;
        break;
      case Phase::Payload: {
        // The payload is skipped whole, not byte by byte.
        const uint64_t skipped = std::min<uint64_t>(payloadLeft_, size - i);
        payloadLeft_ -= skipped;
        i += static_cast<std::size_t>(skipped) - 1;
        if (payloadLeft_ == 0) phase_ = Phase::FirstByte;
        break;
      }
      case Phase::Refused: return false;
    }
  }
  return phase_ != Phase::Refused;
}
