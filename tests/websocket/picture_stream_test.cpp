#include <gtest/gtest.h>

#include <dirent.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "control/engine.h"
#include "control/switcher.h"
#include "core/failure_observer.h"
#include "media/canvas.h"
#include "media/frame_store.h"
#include "platform/clock.h"
#include "stream/frame_clock.h"
#include "stream/stream_config.h"
#include "websocket/websocket_server.h"
#include "websocket_test_support.h"
#include "ws_client.h"

namespace {

using websocket_test::decodeJpeg;
using websocket_test::near;
using websocket_test::Picture;
using websocket_test::publishWebPicture;
using websocket_test::Rgb;

constexpr const char* kImageProtocol = "morvext-imagestream-protocol";
constexpr const char* kThumbProtocol = "morvext-thumbstream-protocol";
constexpr Rgb kRed{230, 20, 20};
constexpr Rgb kBlue{20, 20, 230};
constexpr Rgb kBlack{0, 0, 0};

Picture pictureOf(const std::vector<uint8_t>& message) {
  auto picture = decodeJpeg(message);
  EXPECT_TRUE(picture) << "not a whole JPEG (" << message.size() << " bytes)";
  return picture ? *picture : Picture{};
}

// Publishes PICTURE into the web source every 10 ms, on a time line of its
// own as the capture does, until destroyed.
class WebSourceFeeder {
 public:
  explicit WebSourceFeeder(std::vector<uint8_t> picture)
      : picture_(std::move(picture)), thread_([this] {
          const int64_t start = clockMs();
          while (feeding_) {
            publishWebPicture(picture_, 1280, 720, kLayoutRGBA, 1000000 + (clockMs() - start) * 1000);
            sleepMs(10);
          }
        }) {}
  ~WebSourceFeeder() {
    feeding_ = false;
    thread_.join();
  }

 private:
  std::vector<uint8_t> picture_;
  std::atomic<bool> feeding_{true};
  std::thread thread_;
};

bool allNear(const Picture& picture, Rgb colour) {
  for (int y = 0; y < picture.height; y += 7)
    for (int x = 0; x < picture.width; x += 7)
      if (!near(picture.at(x, y), colour)) return false;
  return picture.width > 0;
}

// Before any web picture or canvas exists both streams answer with black
// pictures of their sizes: at once on connecting, then one per request whose
// text after the first byte starts with the stream's word.
TEST(PictureStreams, AnswerEachRequestWithOneBlackPictureOfTheirSize) {
  struct Case {
    const char* protocol;
    const char* word;
    int width, height;
  };
  for (const Case& c : {Case{kImageProtocol, "justImage", 1280, 720},
                        Case{kThumbProtocol, "justThumb", 320, 180}}) {
    SCOPED_TRACE(c.protocol);
    WsClient client(websocket_test::serverPort(), c.protocol, websocket_test::scriptHandshake());
    ASSERT_TRUE(client.connect());
    ASSERT_TRUE(client.waitForMessages(1));

    const std::string word = c.word;
    const std::string otherWord = word == "justImage" ? "justThumb" : "justImage";
    // Ignored: the word in the first byte's place, the other stream's word,
    // an empty text.
    for (const std::string& ignored : {word, "x" + otherWord, std::string("x"), std::string("xjust")})
      ASSERT_TRUE(client.send(ignored));
    // Answered: the word after any first byte, also with more after it.
    for (const std::string& asked : {"x" + word, "#" + word + "please", "7" + word})
      ASSERT_TRUE(client.send(asked));
    ASSERT_TRUE(client.waitForMessages(4));
    client.serviceFor(400);  // an answer to an ignored message would come in this time
    ASSERT_EQ(client.messages().size(), 4u);
    for (const auto& message : client.messages()) {
      Picture picture = pictureOf(message);
      EXPECT_EQ(picture.width, c.width);
      EXPECT_EQ(picture.height, c.height);
      EXPECT_TRUE(allNear(picture, kBlack));
    }
  }
}

// The image stream shows the newest web picture upright: the direct layout
// (RGBA, bottom row first) as it is, the external capture's smaller BGR
// picture centred on black.
TEST(PictureStreams, ImageStreamShowsTheNewestWebPictureUpright) {
  WsClient client(websocket_test::serverPort(), kImageProtocol, websocket_test::scriptHandshake());
  ASSERT_TRUE(client.connect());
  ASSERT_TRUE(client.waitForMessages(1));

  int64_t pts = 1000000;
  publishWebPicture(websocket_test::directPicture(kBlue, kBlue), 1280, 720, kLayoutRGBA, pts += 16666);
  publishWebPicture(websocket_test::directPicture(kRed, kBlue), 1280, 720, kLayoutRGBA, pts += 16666);
  ASSERT_TRUE(client.send("xjustImage"));
  ASSERT_TRUE(client.waitForMessages(2));
  Picture direct = pictureOf(client.messages()[1]);
  ASSERT_EQ(direct.width, 1280);
  ASSERT_EQ(direct.height, 720);
  EXPECT_TRUE(near(direct.at(640, 100), kRed));
  EXPECT_TRUE(near(direct.at(5, 300), kRed));
  EXPECT_TRUE(near(direct.at(640, 620), kBlue));
  EXPECT_TRUE(near(direct.at(1275, 420), kBlue));

  // Nothing newer: the same picture again.
  ASSERT_TRUE(client.send("xjustImage"));
  ASSERT_TRUE(client.waitForMessages(3));
  EXPECT_EQ(client.messages()[2], client.messages()[1]);

  publishWebPicture(websocket_test::externalPicture(640, 360, kRed, kBlue), 640, 360, kLayoutBGR,
                    pts += 16666);
  ASSERT_TRUE(client.send("xjustImage"));
  ASSERT_TRUE(client.waitForMessages(4));
  Picture external = pictureOf(client.messages()[3]);
  ASSERT_EQ(external.width, 1280);
  EXPECT_TRUE(near(external.at(640, 250), kRed));
  EXPECT_TRUE(near(external.at(640, 470), kBlue));
  EXPECT_TRUE(near(external.at(640, 100), kBlack));  // above the centred picture
  EXPECT_TRUE(near(external.at(100, 360), kBlack));  // beside it
}

// An engine whose live outputs a test starts on the channels it chooses,
// drawing from the test program's media sources.
struct StreamingEngine {
  static constexpr int kPreroll = 10;
  StreamingEngine() {
    StreamConfig config;
    config.prerollPictures = kPreroll;
    setStreamConfig(config);
    websocket_test::server().pictures().showCanvases(&engine);
  }
  ~StreamingEngine() {
    websocket_test::server().pictures().showCanvases(nullptr);
    engine.shutdown();
  }
  // Output NUMBER streams CHANNEL from its time line's start.
  bool show(int number, int channel) {
    if (!engine.start()) return false;
    Output& output = engine.output(number);
    output.setChannel(channel);
    if (!output.start(kPreroll)) return false;
    output.restartClock();
    return true;
  }
  Engine engine{logOnlyFailureObserver()};
  Switcher switcher{engine, websocket_test::media()};
};

// Asks CLIENT for thumbnails (REQUEST) as each arrives until one shows
// COLOUR at its top, at most 20 s; the last one.
Picture thumbnailUntil(WsClient& client, const char* request, Rgb colour) {
  Picture thumbnail;
  const int64_t deadline = clockMs() + 20000;
  while (clockMs() < deadline) {
    if (!client.send(request) || !client.waitForMessages(client.messages().size() + 1)) break;
    thumbnail = pictureOf(client.messages().back());
    if (near(thumbnail.at(160, 20), colour)) break;
  }
  return thumbnail;
}

// While output 1 streams the web channel, the thumbnails follow its canvas:
// upright and in the picture's colours.
TEST(PictureStreams, ThumbnailShowsWhatOutputOneStreams) {
  StreamingEngine streaming;
  ASSERT_TRUE(streaming.show(1, CHANNEL_WEB));

  // The clock shows each web picture 0.75 s after it arrived.
  auto feeder = std::make_unique<WebSourceFeeder>(websocket_test::directPicture(kRed, kBlue));

  WsClient client(websocket_test::serverPort(), kThumbProtocol, websocket_test::scriptHandshake());
  ASSERT_TRUE(client.connect());
  ASSERT_TRUE(client.waitForMessages(1));
  EXPECT_TRUE(allNear(pictureOf(client.messages()[0]), kBlack));

  // Pictures an earlier test left in the web source may show first.
  const Picture thumbnail = thumbnailUntil(client, "xjustThumb", kRed);
  feeder.reset();
  streaming.engine.shutdown();

  ASSERT_EQ(thumbnail.width, 320);
  ASSERT_EQ(thumbnail.height, 180);
  for (int x : {2, 160, 317}) {
    EXPECT_TRUE(near(thumbnail.at(x, 20), kRed)) << "top, x " << x;
    EXPECT_TRUE(near(thumbnail.at(x, 70), kRed)) << "upper middle, x " << x;
    EXPECT_TRUE(near(thumbnail.at(x, 110), kBlue)) << "lower middle, x " << x;
    EXPECT_TRUE(near(thumbnail.at(x, 170), kBlue)) << "bottom, x " << x;
  }
}

// A client that names output 2 ("justThumb2") gets output 2's canvas,
// while a client that names none, or output 1, still gets output 1's.
TEST(PictureStreams, ThumbnailShowsTheOutputTheRequestNames) {
  StreamingEngine streaming;
  ASSERT_TRUE(streaming.show(1, CHANNEL_BLACK));
  ASSERT_TRUE(streaming.show(2, CHANNEL_WEB));
  auto feeder = std::make_unique<WebSourceFeeder>(websocket_test::directPicture(kRed, kBlue));

  WsClient secondTv(websocket_test::serverPort(), kThumbProtocol, websocket_test::scriptHandshake());
  ASSERT_TRUE(secondTv.connect());
  ASSERT_TRUE(secondTv.waitForMessages(1));
  const Picture thumbnail = thumbnailUntil(secondTv, "xjustThumb2", kRed);
  EXPECT_TRUE(near(thumbnail.at(160, 20), kRed));
  EXPECT_TRUE(near(thumbnail.at(160, 170), kBlue));

  for (const char* request : {"xjustThumb", "xjustThumb1"}) {
    WsClient firstTv(websocket_test::serverPort(), kThumbProtocol, websocket_test::scriptHandshake());
    ASSERT_TRUE(firstTv.connect());
    ASSERT_TRUE(firstTv.waitForMessages(1));
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(firstTv.send(request));
      ASSERT_TRUE(firstTv.waitForMessages(firstTv.messages().size() + 1));
    }
    EXPECT_TRUE(allNear(pictureOf(firstTv.messages().back()), kBlack)) << request;
  }
  // The connection that named output 2 keeps it for requests without a digit.
  ASSERT_TRUE(secondTv.send("xjustThumb"));
  ASSERT_TRUE(secondTv.waitForMessages(secondTv.messages().size() + 1));
  EXPECT_TRUE(near(pictureOf(secondTv.messages().back()).at(160, 20), kRed));
  feeder.reset();
}

int portOf(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
  if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
  return -1;
}

// The server's end of the connection whose client end is on CLIENTPORT
// (the server runs in this process), or -1.
int serverSocketFor(int clientPort) {
  int found = -1;
  DIR* fds = opendir("/proc/self/fd");
  if (fds == nullptr) return -1;
  while (dirent* entry = readdir(fds)) {
    const int fd = std::atoi(entry->d_name);
    if (fd <= 2) continue;
    sockaddr_storage local{}, peer{};
    socklen_t localSize = sizeof local, peerSize = sizeof peer;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize) != 0 ||
        getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0) {
      continue;
    }
    if (portOf(local) == websocket_test::serverPort() && portOf(peer) == clientPort) found = fd;
  }
  closedir(fds);
  return found;
}

bool sendQueueFull(int fd) {
  pollfd query{fd, POLLOUT, 0};
  return poll(&query, 1, 0) == 0;
}

// Bytes the kernel still holds for the peer of socket FD (sent, not yet
// taken). Unlike "full", this does not change when the kernel grows the
// socket's buffer.
int bytesWaitingForPeer(int fd) {
  int bytes = 0;
  return ioctl(fd, SIOCOUTQ, &bytes) == 0 ? bytes : -1;
}

// A client that asks for many pictures and then stops reading backs up only
// its own connection: another client keeps getting its answers, and the
// slow one gets all of its pictures, whole, once it reads again.
TEST(PictureStreams, AClientThatStopsReadingDoesNotHoldUpAnother) {
  // Noise makes large JPEGs, so the slow connection's buffers fill soon.
  std::vector<uint8_t> noise(1280u * 720u * 4u);
  std::mt19937 random(7);
  for (uint8_t& byte : noise) byte = static_cast<uint8_t>(random());
  auto feeder = std::make_unique<WebSourceFeeder>(noise);

  constexpr int kSlowRequests = 60;
  WsClient slow(websocket_test::serverPort(), kImageProtocol, websocket_test::scriptHandshake());
  ASSERT_TRUE(slow.connect());
  slow.limitReceiveBuffer(32 * 1024);
  for (int i = 0; i < kSlowRequests; ++i) ASSERT_TRUE(slow.send("xjustImage"));
  // From here on the slow client reads nothing until the server's side of
  // its connection cannot take more.
  const int serverSide = serverSocketFor(slow.localPort());
  ASSERT_GE(serverSide, 0);
  const int64_t deadline = clockMs() + 60000;
  while (!sendQueueFull(serverSide) && clockMs() < deadline) sleepMs(10);
  ASSERT_TRUE(sendQueueFull(serverSide)) << "the slow connection never backed up";

  WsClient other(websocket_test::serverPort(), kImageProtocol, websocket_test::scriptHandshake());
  ASSERT_TRUE(other.connect());
  for (std::size_t answered = 1; answered <= 10; ++answered) {
    ASSERT_TRUE(other.waitForMessages(answered));
    ASSERT_TRUE(other.send("xjustImage"));
  }
  // The slow client read nothing meanwhile: its answers still wait for it.
  EXPECT_GT(bytesWaitingForPeer(serverSide), 0) << "the slow connection was drained meanwhile";

  ASSERT_TRUE(slow.waitForMessages(1 + kSlowRequests));
  feeder.reset();
  EXPECT_EQ(slow.messages().size(), 1u + kSlowRequests);
  for (const auto& message : slow.messages()) {
    Picture picture = pictureOf(message);
    EXPECT_EQ(picture.width, 1280);
  }
}

}  // namespace
