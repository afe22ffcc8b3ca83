// Who may open the WebSocket channels: the handshake's checks.
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "core/settings.h"
#include "process_support.h"
#include "websocket_test_support.h"
#include "ws_client.h"

namespace {

// Each row fills WsHandshake in the order token, cookie, origin, host. The eight rows run against
// three protocols, 24 connections, so a check missing from one protocol shows up as a mismatch.
TEST(WebSocketHandshake, OpensOnlyWithTheTokenFromAnOwnHostAndPage) {
  const std::string token = websocket_test::scriptHandshake().token;
  // The origin carries the HTTP port, not the WebSocket port the client dials; the row with port
  // 5555 differs from it in the port alone.
  const std::string page = "127.0.0.1:" + std::to_string(currentSettings().httpPort);
  // Another cookie stands in front, so the token has to be found inside a longer Cookie header.
  const std::string cookie = "theme=dark; morvext_token=" + token;
  const struct {
    const char* what;
    WsHandshake handshake;
    bool opens;
  } cases[] = {
      {"no token", WsHandshake{}, false},
      {"a wrong token", WsHandshake{std::string(token.size(), '0'), "", ""}, false},
      {"the token as a header (a script)", WsHandshake{token, "", ""}, true},
      {"the token as a cookie from our page", WsHandshake{"", cookie, page}, true},
      {"the cookie from a page of another site", WsHandshake{"", cookie, "evil.example"}, false},
      {"the cookie from a page of another port", WsHandshake{"", cookie, "127.0.0.1:5555"}, false},
      {"a rebinding host name", WsHandshake{token, "", "", "evil.example"}, false},
      {"localhost", WsHandshake{token, "", "", "localhost"}, true},
  };
  for (const auto& c : cases) {
    for (const char* protocol : {"morvext-imagestream-protocol", "morvext-thumbstream-protocol",
                                 "morvext-browsercontrol-protocol"}) {
      WsClient client(websocket_test::serverPort(), protocol, c.handshake);
      EXPECT_EQ(client.connect(), c.opens) << c.what << " " << protocol;
    }
  }
}

// Sent raw because WsClient names a protocol in its requests; this one carries neither a protocol
// nor a token.
TEST(WebSocketHandshake, ARefusalIsA403EvenWithoutAProtocol) {
  const std::string handshake =
      "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
  const auto answer = test_support::exchange(websocket_test::serverPort(), handshake);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->substr(0, answer->find('\r')), "HTTP/1.0 403 Forbidden") << *answer;
  EXPECT_NE(answer->find("FORBIDDEN: token"), std::string::npos) << *answer;
}

}  // namespace

namespace {

// RFC 6455: a server closes the connection of a client that sends an
// unmasked frame.
TEST(WebSocketFrames, AnUnmaskedClientFrameClosesTheConnection) {
  // Token and protocol are good here, so the upgrade succeeds and the frame is what the server
  // objects to.
  const std::string handshake =
      "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
      "Sec-WebSocket-Protocol: morvext-browsercontrol-protocol\r\n"
      "X-Morvext-Token: " +
      websocket_test::scriptHandshake().token + "\r\n\r\n";
  // "xmouse:1,2,0" unmasked, as a text frame.
  const std::string unmasked = std::string("\x81\x0c") + "xmouse:1,2,0";
  // A plain socket, since libwebsockets masks what a client sends. In the frame, 0x0c is the
  // length 12 with the mask bit clear.
  const int fd = test_support::connectToLoopback(websocket_test::serverPort());
  ASSERT_GE(fd, 0);
  // Everything until the server closes (or 10 s pass).
  auto readAll = [fd](bool untilHeadEnd) {
    std::string got;
    char byte = 0;
    // One byte per call, so the first read stops right after the blank line and leaves later bytes
    // for the second.
    while (recv(fd, &byte, 1, 0) == 1) {
      got += byte;
      if (untilHeadEnd && got.ends_with("\r\n\r\n")) break;
    }
    return got;
  };
  send(fd, handshake.data(), handshake.size(), MSG_NOSIGNAL);
  const std::string head = readAll(true);
  EXPECT_EQ(head.substr(0, head.find('\r')), "HTTP/1.1 101 Switching Protocols");
  // Comparing everything after the head also shows that nothing else came before the close; 0x03EA
  // is 3 * 256 + 234 = 1002.
  send(fd, unmasked.data(), unmasked.size(), MSG_NOSIGNAL);
  // The close frame with status 1002 (protocol error), then the end.
  EXPECT_EQ(readAll(false), std::string("\x88\x02\x03\xEA", 4));
  close(fd);
}

}  // namespace
