#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "core/settings.h"
#include "websocket/websocket_server.h"
#include "websocket_test_support.h"

namespace {

// A port another program holds: the server says so and returns at once (the
// server of the test program keeps running on its own port).
TEST(WebSocketServerStart, APortInUseIsReportedAndNothingRuns) {
  const int holder = socket(AF_INET6, SOCK_STREAM, 0);
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  socklen_t size = sizeof address;
  ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(holder, 1), 0);
  ASSERT_EQ(getsockname(holder, reinterpret_cast<sockaddr*>(&address), &size), 0);

  const Settings saved = currentSettings();
  Settings settings = saved;
  settings.websocketPort = ntohs(address.sin6_port);
  setSettings(settings);
  testing::internal::CaptureStderr();
  WebSocketServer server;
  const int result = server.run();
  const std::string errors = testing::internal::GetCapturedStderr();
  setSettings(saved);
  close(holder);

  EXPECT_EQ(result, -1);
  EXPECT_EQ(errors, "libwebsocket init failed\n");
}

}  // namespace
