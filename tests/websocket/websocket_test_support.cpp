#include "websocket_test_support.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

#include "access_token_support.h"
#include "core/access_token.h"
#include "core/failure_observer.h"
#include "core/settings.h"
#include "media/canvas.h"
#include "media/media_sources.h"
#include "media/rgb_to_i420.h"
#include "platform/clock.h"
#include "stream/frame_clock.h"
#include "test_support.h"
#include "websocket/websocket_server.h"

namespace websocket_test {

namespace {

int boundPort = 0;
std::string token;

// Binding to port 0 lets the kernel choose a free port, and getsockname tells which. The socket is
// closed again so that the server can bind the port; 0 means that no port was found.
int findFreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
    port = ntohs(address.sin_port);
  }
  close(fd);
  return port;
}

// Probes with a real connection, closed at once, so the server sees a client that comes and goes
// without a handshake.
bool accepts(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return connected;
}

// The server on its own thread for the whole test program, with fresh
// runtime and data folders.
// The store the environment built, for the pictures the tests publish.
FrameStore* g_frames = nullptr;
// Kept to the end of the program: the tests' switchers draw from it.
MediaSources* g_media = nullptr;
// The server; kept to the end of the program as the sources are.
WebSocketServer* g_server = nullptr;

class ServerEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    runtime_ = std::make_unique<test_support::TempDir>();
    data_ = std::make_unique<test_support::TempDir>();
    setenv("XDG_RUNTIME_DIR", runtime_->str().c_str(), 1);
    setenv("XDG_DATA_HOME", data_->str().c_str(), 1);
    std::filesystem::create_directory(runtime_->path() / "morvext");
    std::filesystem::permissions(runtime_->path() / "morvext", std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    ASSERT_TRUE(publishAccessToken());
    token = test_support::readAccessToken(test_support::accessTokenFile(runtime_->path()));
    // The switcher draws output 1's canvas from the same sources the web
    // picture stream reads.
    g_media = new MediaSources(logOnlyFailureObserver());
    g_frames = &g_media->frameStore();
    g_server = new WebSocketServer;
    g_server->pictures().showWebSource(g_frames);
    // The server binds the port of the settings: a port free a moment ago
    // may have been taken meanwhile (the server then ends with -1), and
    // then another is tried.
    for (int attempt = 0; attempt < 10 && !started(); ++attempt) {
      Settings settings = currentSettings();
      settings.websocketPort = findFreePort();
      setSettings(settings);
      boundPort = settings.websocketPort;
      result_ = kRunning;
      server_ = std::thread([this] { result_ = g_server->run(); });
      const int64_t deadline = clockMs() + 10000;
      while (result_ == kRunning && !accepts(boundPort) && clockMs() < deadline) sleepMs(10);
      if (result_ != kRunning) server_.join();
    }
    ASSERT_TRUE(started()) << "the server did not start";
  }
  void TearDown() override {
    g_server->stop();
    if (server_.joinable()) server_.join();
    EXPECT_EQ(result_, 0);
    unsetenv("XDG_RUNTIME_DIR");
    runtime_.reset();
    data_.reset();
  }

 private:
  std::unique_ptr<test_support::TempDir> runtime_;
  std::unique_ptr<test_support::TempDir> data_;
  // Both tests are needed: if another program took the port, it might accept the connection
  // although our server has ended.
  bool started() const { return result_ == kRunning && accepts(boundPort); }

  // Must differ from what runWebSocketServer returns: 0 after a stop, -1 when it cannot start.
  static constexpr int kRunning = -2;
  std::thread server_;
  // Atomic because the server thread writes it while SetUp polls it.
  std::atomic<int> result_{kRunning};
};

// Registered while statics are initialised, before the tests run. googletest owns the object and
// deletes it.
[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new ServerEnvironment);

}  // namespace

int serverPort() { return boundPort; }

WebSocketServer& server() { return *g_server; }

WsHandshake scriptHandshake() { return tokenHandshake(token); }

std::vector<uint8_t> directPicture(Rgb top, Rgb bottom) {
  std::vector<uint8_t> bytes(1280u * 720u * 4u);
  for (int row = 0; row < 720; ++row) {
    // Rows 0 to 359 get BOTTOM and rows 360 to 719 get TOP.
    const Rgb colour = row < 360 ? bottom : top;  // row 0 is the bottom row
    for (int x = 0; x < 1280; ++x) {
      uint8_t* pixel = &bytes[(static_cast<std::size_t>(row) * 1280 + x) * 4];
      pixel[0] = static_cast<uint8_t>(colour.r);
      pixel[1] = static_cast<uint8_t>(colour.g);
      pixel[2] = static_cast<uint8_t>(colour.b);
      pixel[3] = 0xFF;
    }
  }
  return bytes;
}

std::vector<uint8_t> externalPicture(int width, int height, Rgb top, Rgb bottom) {
  // Rounds the row length up to a multiple of 4: width 5 gives 15 bytes, padded to 16, while width
  // 640 gives 1920 and needs no padding.
  const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) & ~static_cast<std::size_t>(3);
  std::vector<uint8_t> bytes(stride * static_cast<std::size_t>(height), 0);
  for (int row = 0; row < height; ++row) {
    // With an odd height the middle row goes to TOP: of 5 rows, 0 and 1 are BOTTOM.
    const Rgb colour = row < height / 2 ? bottom : top;
    for (int x = 0; x < width; ++x) {
      uint8_t* pixel = &bytes[static_cast<std::size_t>(row) * stride + static_cast<std::size_t>(x) * 3];
      pixel[0] = static_cast<uint8_t>(colour.b);
      pixel[1] = static_cast<uint8_t>(colour.g);
      pixel[2] = static_cast<uint8_t>(colour.r);
    }
  }
  return bytes;
}

void publishWebPicture(const std::vector<uint8_t>& bytes, int width, int height, int layout,
                       int64_t pts) {
  // Stored as the capture sinks store it: converted to I420, bottom row first.
  const size_t stride = layout == kLayoutRGBA ? static_cast<size_t>(width) * 4
                                              : (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
  ASSERT_GE(bytes.size(), stride * static_cast<size_t>(height));
  uint8_t* buffer = g_frames->acquireCaptureSlot(
      SOURCE_WEB, static_cast<uint32_t>(i420Bytes(width, height)), width, height, kLayoutI420);
  ASSERT_NE(buffer, nullptr);
  static RgbToI420 converter;
  ASSERT_TRUE(converter.convert(bytes.data(), stride, true, layout, width, height, buffer));
  g_frames->commitCapturedFrame(SOURCE_WEB, pts);
}

MediaSources& media() { return *g_media; }

}  // namespace websocket_test
