#include "websocket/client_frame_check.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

const std::string kHead =
    "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nupgrade: WebSocket\r\nConnection: Upgrade\r\n\r\n";

// A client frame with a payload of SIZE bytes, masked or not.
std::string frame(std::size_t size, bool masked) {
  std::string bytes = "\x81";
  const char mask = masked ? '\x80' : '\0';
  if (size < 126) {
    bytes += static_cast<char>(mask | static_cast<char>(size));
  } else if (size < 65536) {
    bytes += static_cast<char>(mask | 126);
    bytes += static_cast<char>(size >> 8);
    bytes += static_cast<char>(size & 0xFF);
  } else {
    bytes += static_cast<char>(mask | 127);
    for (int shift = 56; shift >= 0; shift -= 8) bytes += static_cast<char>((size >> shift) & 0xFF);
  }
  if (masked) bytes += "\x01\x02\x03\x04";
  // Payload bytes that would read as unmasked frame headers if the
  // lengths were counted wrong.
  return bytes + std::string(size, '\x01');
}

TEST(ClientFrameCheck, FollowsFramesOfEveryLengthAndRefusesTheFirstUnmaskedOne) {
  const struct {
    const char* what;
    std::string stream;
    bool accepted;
  } cases[] = {
      {"masked frames of each length form",
       kHead + frame(0, true) + frame(5, true) + frame(300, true) + frame(70000, true), true},
      {"an unmasked frame", kHead + frame(5, false), false},
      {"an unmasked frame after masked ones", kHead + frame(300, true) + frame(5, false), false},
      {"an unmasked long frame", kHead + frame(70000, false), false},
      {"a head that ends in bare line feeds",
       "GET / HTTP/1.1\nUpgrade: websocket\n\n" + frame(3, false), false},
      {"a request that asks for no upgrade: not read",
       "GET / HTTP/1.1\r\nHost: x\r\n\r\n" + frame(5, false), true},
  };
  for (const auto& c : cases) {
    // Whole, and byte by byte: where the reads split must not matter.
    ClientFrameCheck whole;
    EXPECT_EQ(whole.take(c.stream.data(), c.stream.size()), c.accepted) << c.what;
    ClientFrameCheck pieces;
    bool accepted = true;
    for (const char byte : c.stream) accepted = pieces.take(&byte, 1) && accepted;
    EXPECT_EQ(accepted, c.accepted) << c.what;
  }
}

}  // namespace
