#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "process_support.h"
#include "web/http_server.h"
#include "web/socket.h"
#include "web_servers.h"

namespace {

using test_support::exchange;
using web_test::lastRecordedRequest;
using web_test::recordingServerPort;

std::string recordedExchange(const std::string& request) {
  return exchange(recordingServerPort(), request).value_or("<no connection>");
}

TEST(HttpServer, UntouchedRequestGetsThePresetResponseByteForByte) {
  EXPECT_EQ(
      exchange(web_test::mainServerPort(), "GET /nothing-here HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"),
      "HTTP/1.1 202 OK\n"
      "Content-Type: text/html; charset=ISO-8859-1\n"
      "Content-Length: 0\n"
      "Set-Cookie: morvext_token=" +
          web_test::scriptToken() +
          "; SameSite=Strict; Path=/; HttpOnly\n"
          "\n"
          "\n");
}

TEST(HttpServer, WritesExtraHeaderAndRealm) {
  EXPECT_EQ(recordedExchange("GET /extra HTTP/1.1\r\n\r\n"),
            "HTTP/1.1 202 OK\n"
            "Content-Type: text/plain\n"
            "Content-Length: 4\n"
            "X-Test: 1\n"
            "\n"
            "body\n");
  EXPECT_EQ(recordedExchange("GET /realm HTTP/1.1\r\n\r\n"),
            "HTTP/1.1 401 Unauthorized\n"
            "WWW-Authenticate: Basic Realm=\"Morvext area\"\n"
            "Content-Type: text/html; charset=ISO-8859-1\n"
            "Content-Length: 2\n"
            "\n"
            "no\n");
}

TEST(HttpServer, SplitsTheTargetAndDecodesQueryValues) {
  using Params = std::map<std::string, std::string>;
  const struct {
    std::string line;
    std::string method;
    std::string path;
    Params params;
  } cases[] = {
      {"GET /devices.json HTTP/1.1\r\n", "GET", "/devices.json", {}},
      {"GET /x?a=1&a=2 HTTP/1.1\r\n", "GET", "/x", {{"a", "1"}}},
      {"GET /x?v=a+b%41&s=%20&p=%2525 HTTP/1.1\r\n", "GET", "/x",
       {{"v", "a bA"}, {"s", " "}, {"p", "%25"}}},
      // Names are not decoded; a pair without "=" is its own value; an empty
      // pair counts; a "%" without two hex digits stays.
      {"GET /x?n%41+=1&flag&&q=%4&r=%zz HTTP/1.1\r\n", "GET", "/x",
       {{"n%41+", "1"}, {"flag", "flag"}, {"", ""}, {"q", "%4"}, {"r", "%zz"}}},
      {"GET /x?a=%3D%26b HTTP/1.1\r\n", "GET", "/x", {{"a", "=&b"}}},
      {"GET /index.html\r\n", "GET", "/index.html", {}},
      {"GET /index.html HTTP/1.0\r\n", "GET", "/index.html", {}},
      {"GET    /spaced HTTP/1.1\n", "GET", "/spaced", {}},
      {"GET /abcdef\r\n", "GET", "/abcdef", {}},  // 7 characters: never shortened
      {"GET HTTP/1.1\r\n", "GET", "", {}},        // only the protocol
      {"GET\r\n", "GET", "", {}},
  };
  for (const auto& c : cases) {
    const std::string reply = recordedExchange(c.line + "\r\n");
    EXPECT_EQ(reply.substr(0, 16), "HTTP/1.1 202 OK\n") << c.line;
    const HttpRequest request = lastRecordedRequest();
    EXPECT_EQ(request.method, c.method) << c.line;
    EXPECT_EQ(request.path, c.path) << c.line;
    EXPECT_EQ(request.params, c.params) << c.line;
  }
}

TEST(HttpServer, ReadsHeaderNamesInAnyCase) {
  recordedExchange(
      "GET /h HTTP/1.1\r\n"
      "accept: text/plain\r\n"
      "USER-AGENT:Tester/1.0\r\n"
      "Accept-language: de-DE \r\n"
      "accept-Encoding:\tgzip\r\n"
      "authorization: basic dXNlcjpwYXNz\r\n"
      "HOST: 127.0.0.1\r\n"
      "origin: http://127.0.0.1\r\n"
      "cookie: a=1\r\n"
      "COOKIE: b=2\r\n"
      "x-morvext-token: t\r\n"
      "sec-fetch-site: same-origin\r\n"
      "Acceptance: not a header of ours\r\n"
      "\r\n");
  const HttpRequest request = lastRecordedRequest();
  EXPECT_EQ(request.accept, "text/plain");
  EXPECT_EQ(request.userAgent, "Tester/1.0");
  EXPECT_EQ(request.acceptLanguage, "de-DE");
  EXPECT_EQ(request.acceptEncoding, "gzip");
  EXPECT_TRUE(request.authenticationGiven);
  EXPECT_EQ(request.userName, "user");
  EXPECT_EQ(request.host, "127.0.0.1");
  EXPECT_EQ(request.origin, "http://127.0.0.1");
  EXPECT_EQ(request.cookies, "a=1; b=2");
  EXPECT_EQ(request.tokenHeader, "t");
  EXPECT_EQ(request.fetchSite, "same-origin");

  // A second Host makes the host unknown rather than the first or the last.
  recordedExchange("GET /h HTTP/1.1\r\nHost: 127.0.0.1\r\nHost: evil.example\r\n\r\n");
  EXPECT_TRUE(lastRecordedRequest().hasHost);
  EXPECT_EQ(lastRecordedRequest().host, "");
}

TEST(HttpServer, ReadsBasicCredentials) {
  const struct {
    const char* encoded;
    const char* user;
    const char* password;
  } cases[] = {
      {"dXNlcjpwYXNz", "user", "pass"},          // user:pass
      {"dXNlcjpwYTpzcw==", "user", "pa:ss"},     // user:pa:ss
      {"dXNlcg==", "user", "user"},              // no ":"
      {"dXNlcjpwYXNz*garbage", "user", "pass"},  // decoding stops at "*"
  };
  for (const auto& c : cases) {
    recordedExchange(std::string("GET /a HTTP/1.1\r\nAuthorization: Basic ") + c.encoded + "\r\n\r\n");
    const HttpRequest request = lastRecordedRequest();
    EXPECT_TRUE(request.authenticationGiven) << c.encoded;
    EXPECT_EQ(request.userName, c.user) << c.encoded;
    EXPECT_EQ(request.password, c.password) << c.encoded;
  }
}

TEST(HttpServer, AnswersARequestWithAnUnreadBodyInFull) {
  // Closing with the body unread would reset the connection and drop what is
  // still queued of a large answer.
  const std::string reply = recordedExchange(
      "GET /big HTTP/1.1\r\nContent-Length: 11\r\n\r\nhello world");
  const web_test::Reply parsed = web_test::parseReply(reply);
  EXPECT_TRUE(parsed.wellFormed);
  EXPECT_EQ(parsed.body.size(), 4u << 20);
}

TEST(HttpServer, AnswersOnlyGetAndHead) {
  const std::string get = recordedExchange("GET /extra HTTP/1.1\r\n\r\n");
  // HEAD: the same head, no body.
  EXPECT_EQ(recordedExchange("HEAD /extra HTTP/1.1\r\n\r\n"), get.substr(0, get.size() - 5));
  EXPECT_EQ(lastRecordedRequest().path, "/extra");
  EXPECT_EQ(lastRecordedRequest().method, "HEAD");
  for (const char* line : {"PUT /extra HTTP/1.1", "POST /API/xyz HTTP/1.1", "DELETE /x HTTP/1.1",
                           "OPTIONS * HTTP/1.1", "get /extra HTTP/1.1", "GETX /extra HTTP/1.1",
                           "BREW"}) {
    web_test::Reply reply = web_test::parseReply(
        recordedExchange(std::string(line) + "\r\nContent-Length: 3\r\n\r\nabc"));
    EXPECT_EQ(reply.statusLine, "HTTP/1.1 405 Method Not Allowed") << line;
    EXPECT_EQ(reply.headers["Allow"], "GET, HEAD") << line;
    EXPECT_TRUE(reply.wellFormed) << line;
    // The handler never saw it.
    EXPECT_EQ(lastRecordedRequest().method, "HEAD") << line;
  }
}

TEST(HttpServer, ABurstOfConnectionsIsQueuedNotRefused) {
  // Far more clients at once than the accept loop takes in the time: each
  // must complete its handshake and wait in the queue.
  constexpr int kClients = 300;
  const int port = web_test::mainServerPort();
  std::vector<int> clients;
  for (int i = 0; i < kClients; ++i) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    clients.push_back(fd);
  }
  // A refused handshake would be retried only after a second.
  int connected = 0;
  for (int fd : clients) {
    pollfd ready{fd, POLLOUT, 0};
    int error = -1;
    socklen_t length = sizeof error;
    if (poll(&ready, 1, 500) == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 &&
        error == 0)
      ++connected;
  }
  for (int fd : clients) close(fd);
  EXPECT_EQ(connected, kClients);
}

// A server of its own that answers every request but "/hold" at once; its
// port. Below.
int startHoldingServer(HttpServerLimits limits);
// One whose connections have 300 ms for their head.
const HttpServerLimits kShortDeadline{1024, 64, std::chrono::milliseconds(300)};

// A connection to the server on PORT (the recording server unless given)
// whose reads give up after 20 s; -1 when it cannot connect.
int connectToRecordingServer(int port = recordingServerPort()) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  timeval guard{20, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
  close(fd);
  return -1;
}

// Sends BYTES, ends the sending side and returns everything until the server
// closes.
std::string sendAndHalfClose(const std::string& bytes) {
  const int fd = connectToRecordingServer();
  std::string reply;
  if (fd >= 0) {
    send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    shutdown(fd, SHUT_WR);
    char buffer[4096];
    for (ssize_t got; (got = recv(fd, buffer, sizeof buffer, 0)) > 0;)
      reply.append(buffer, static_cast<std::size_t>(got));
    close(fd);
  }
  return reply;
}

TEST(HttpServer, RequestEndsAtTheClientsClose) {
  // No line feed before the close: no response.
  EXPECT_EQ(sendAndHalfClose("GET /partial"), "");
  // Headers cut by the close: the request is handled with what was read.
  const std::string reply = sendAndHalfClose("GET /cut HTTP/1.1\r\nUser-Agent: Cut\r\nAccept: x");
  EXPECT_EQ(reply.substr(0, 16), "HTTP/1.1 202 OK\n");
  EXPECT_EQ(lastRecordedRequest().userAgent, "Cut");
  EXPECT_EQ(lastRecordedRequest().accept, "");
}

TEST(HttpServer, LinesLongerThan16KiBCloseWithoutResponse) {
  // The limit counts the bytes before the line feed ("\r" included).
  const auto requestLineOf = [](std::size_t bytesBeforeLineFeed) {
    const std::string start = "GET /";
    return start + std::string(bytesBeforeLineFeed - start.size() - 1, 'a') + "\r\n";
  };
  EXPECT_EQ(recordedExchange(requestLineOf(Socket::kMaxLineLength) + "\r\n").substr(0, 16),
            "HTTP/1.1 202 OK\n");
  EXPECT_EQ(recordedExchange(requestLineOf(Socket::kMaxLineLength + 1) + "\r\n"), "");
  EXPECT_EQ(recordedExchange("GET / HTTP/1.1\r\nUser-Agent: " + std::string(20000, 'u') + "\r\n\r\n"),
            "");
}

TEST(HttpServer, AStalledHeadIsClosedAtItsDeadlineWhileOthersAreAnswered) {
  const int port = startHoldingServer(kShortDeadline);
  std::vector<int> stalled;
  for (const std::string first : {"", "GET /no-line-feed", "GET /no-blank-line HTTP/1.1\r\nA: b\r\n"}) {
    const int fd = connectToRecordingServer(port);
    send(fd, first.data(), first.size(), MSG_NOSIGNAL);
    stalled.push_back(fd);
  }
  // Beside them an ordinary request is answered at once.
  const auto answered = test_support::exchange(port, "GET /beside HTTP/1.1\r\n\r\n");
  EXPECT_EQ(answered.value_or("").substr(0, 16), "HTTP/1.1 202 OK\n");
  for (int fd : stalled) {
    char byte = 0;
    const ssize_t got = recv(fd, &byte, 1, 0);  // the guard gives up after 20 s
    EXPECT_TRUE(got == 0 || (got < 0 && errno == ECONNRESET)) << "answered or left open";
    close(fd);
  }
}

// A handler that keeps "/hold" requests until released.
std::mutex holdMutex;
std::condition_variable holdChanged;
bool holdReleased = false;

void holdingHandler(HttpRequest& request) {
  if (request.path == "/throw") throw std::runtime_error("no such luck");
  if (request.path == "/hold") {
    std::unique_lock lock(holdMutex);
    holdChanged.wait(lock, [] { return holdReleased; });
  }
  request.answer = "served " + request.path;
}

// A server of its own with holdingHandler; its port.
int startHoldingServer(HttpServerLimits limits) {
  auto server = std::make_shared<SocketServer>(0, 100, SocketServer::Blocking);
  std::thread([server, limits] { runHttpServer(*server, holdingHandler, limits); }).detach();
  return server->port();
}

std::string receiveAll(int fd) {
  std::string bytes;
  char buffer[4096];
  for (ssize_t got; (got = recv(fd, buffer, sizeof buffer, 0)) > 0;)
    bytes.append(buffer, static_cast<std::size_t>(got));
  return bytes;
}

TEST(HttpServer, AtTheBoundTheOldestStalledHeadMakesRoomAndOtherwiseTheExcessIsRefused) {
  const int port = startHoldingServer(HttpServerLimits{3, 1});
  const auto settle = [] { std::this_thread::sleep_for(std::chrono::milliseconds(150)); };

  // Three connections that never send their heads fill the server; a fourth
  // is answered, in the place of the oldest.
  std::vector<int> stalled;
  for (int i = 0; i < 3; ++i) {
    stalled.push_back(test_support::connectToLoopback(port));
    settle();
  }
  EXPECT_EQ(web_test::parseReply(test_support::exchange(port, "GET /a HTTP/1.1\r\n\r\n").value_or("")).body,
            "served /a");
  EXPECT_EQ(receiveAll(stalled[0]), "") << "the oldest stalled head is closed";

  // Three whole requests, one with the worker and two waiting for it, take
  // the others' places; with every head in, one more is refused at once.
  std::vector<int> held;
  for (int i = 0; i < 3; ++i) {
    held.push_back(test_support::connectToLoopback(port));
    const std::string request = "GET /hold HTTP/1.1\r\n\r\n";
    send(held.back(), request.data(), request.size(), MSG_NOSIGNAL);
    settle();
  }
  const web_test::Reply refused =
      web_test::parseReply(test_support::exchange(port, "GET /b HTTP/1.1\r\n\r\n").value_or(""));
  EXPECT_EQ(refused.statusLine, "HTTP/1.1 503 Service Unavailable");
  EXPECT_TRUE(refused.wellFormed);
  {
    std::lock_guard lock(holdMutex);
    holdReleased = true;
  }
  holdChanged.notify_all();
  for (int fd : held) {
    EXPECT_EQ(web_test::parseReply(receiveAll(fd)).body, "served /hold");
    close(fd);
  }
  for (int fd : stalled) close(fd);
}

TEST(HttpServer, AFailingHandlerIsAnsweredNotCutOff) {
  const int port = startHoldingServer(HttpServerLimits{});
  const web_test::Reply failed =
      web_test::parseReply(test_support::exchange(port, "GET /throw HTTP/1.1\r\n\r\n").value_or(""));
  EXPECT_EQ(failed.statusLine, "HTTP/1.1 500 Internal Server Error");
  EXPECT_TRUE(failed.wellFormed);
}

TEST(HttpServer, ATricklingRequestLineIsCutOffAtTheDeadline) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(startHoldingServer(kShortDeadline)));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // One byte every 100 ms never lets the per-byte wait run out; the deadline
  // for the whole head does. The server closes without answering.
  const std::string line = "GET /trickle HTTP/1.1\r\n\r\n";
  bool sendFailed = false;
  for (char byte : line) {
    if (send(fd, &byte, 1, MSG_NOSIGNAL) != 1) {
      sendFailed = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  char buffer[64];
  timeval timeout{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
  close(fd);
  EXPECT_TRUE(sendFailed || got <= 0) << "the trickled request was answered";
}

}  // namespace
