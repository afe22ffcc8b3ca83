// Who may open the WebSocket channels: the handshake's checks.
#include <string>

#include <gtest/gtest.h>

#include "core/settings.h"
#include "process_support.h"
#include "websocket_test_support.h"
#include "ws_client.h"

namespace {

TEST(WebSocketHandshake, OpensOnlyWithTheTokenFromAnOwnHostAndPage) {
  const std::string token = websocket_test::scriptHandshake().token;
  const std::string page = "127.0.0.1:" + std::to_string(currentSettings().httpPort);
  const std::string cookie = "theme=dark; morvext_token=" + token;
  const struct {
    const char* what;
    WsHandshake handshake;
    bool opens;
  } cases[] = {
      {"no token", WsHandshake{}, false},
      {"a wrong token", WsHandshake{std::string(token.size(), '0')}, false},
      {"the token as a header (a script)", WsHandshake{token}, true},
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
