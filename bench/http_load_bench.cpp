// The HTTP server under slow and many clients, all on 127.0.0.1: a server
// of its own in this process (a handler that answers a short text), then
//   1. slow clients: SLOW connections that send half a request head and
//      stall, and meanwhile ordinary requests one after another, each timed,
//      then how many of the stalled ones the server closed 8 s after they came;
//   2. a crowd: CROWD clients that connect and ask at the same moment, the
//      time each waited for its whole answer.
// Every wait is capped (30 s a request), so a run ends in bounded time.
//   http_load_bench [SLOW [CROWD]]   (defaults 1000 and 300)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "web/http_request.h"
#include "web/http_server.h"
#include "web/socket.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kRequestCap = std::chrono::seconds(30);
const std::string kRequest = "GET /ask HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
const std::string kHalfRequest = "GET /slow HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: sl";

void answerShortly(HttpRequest& request) { request.answer = "answered " + request.path; }

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

int connectNonBlocking(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 &&
      errno != EINPROGRESS) {
    ::close(fd);
    return -1;
  }
  return fd;
}

struct Client {
  int fd = -1;
  std::size_t sent = 0;
  std::string received;
  bool done = false;
  double waitedMs = -1;  // -1: no whole answer within the cap
};

// Runs CLIENTS to their answers (or the cap) from one thread: each sends
// REQUEST once its connection is up and reads until the server closes.
void runClients(std::vector<Client>& clients, const std::string& request, Clock::time_point start) {
  const Clock::time_point cap = start + kRequestCap;
  for (;;) {
    std::vector<pollfd> polled;
    std::vector<Client*> owners;
    for (Client& client : clients) {
      if (client.done || client.fd < 0) continue;
      const short events = client.sent < request.size() ? POLLOUT : POLLIN;
      polled.push_back({client.fd, events, 0});
      owners.push_back(&client);
    }
    if (polled.empty() || Clock::now() >= cap) break;
    if (::poll(polled.data(), polled.size(), 100) < 0 && errno != EINTR) break;
    for (std::size_t i = 0; i < polled.size(); ++i) {
      Client& client = *owners[i];
      if (polled[i].revents == 0) continue;
      if (client.sent < request.size()) {
        const ssize_t put = ::send(client.fd, request.data() + client.sent,
                                   request.size() - client.sent, MSG_NOSIGNAL);
        if (put > 0) client.sent += static_cast<std::size_t>(put);
        else if (errno != EAGAIN && errno != EINTR) client.done = true;
        continue;
      }
      char buffer[4096];
      const ssize_t got = ::recv(client.fd, buffer, sizeof buffer, 0);
      if (got > 0) {
        client.received.append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
        client.done = true;
        if (client.received.find("answered /ask") != std::string::npos)
          client.waitedMs = millisecondsSince(start);
      }
    }
  }
  for (Client& client : clients)
    if (client.fd >= 0) ::close(client.fd);
}

double percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return -1;
  std::sort(values.begin(), values.end());
  const auto at = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(at, values.size() - 1)];
}

// One ordinary request: the time to its whole answer, -1 past the cap.
double timedRequest(int port) {
  std::vector<Client> one(1);
  one[0].fd = connectNonBlocking(port);
  const Clock::time_point start = Clock::now();
  runClients(one, kRequest, start);
  return one[0].waitedMs;
}

void slowClients(int port, int count) {
  std::vector<int> slow;
  const Clock::time_point opening = Clock::now();
  for (int i = 0; i < count; ++i) {
    const int fd = connectNonBlocking(port);
    if (fd < 0) break;
    slow.push_back(fd);
  }
  // Each sends its half head as soon as its connection is up.
  std::size_t started = 0;
  std::vector<bool> sent(slow.size(), false);
  while (started < slow.size() && Clock::now() - opening < std::chrono::seconds(5)) {
    for (std::size_t i = 0; i < slow.size(); ++i) {
      if (sent[i]) continue;
      if (::send(slow[i], kHalfRequest.data(), kHalfRequest.size(), MSG_NOSIGNAL) > 0) {
        sent[i] = true;
        ++started;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::printf("slow clients: %zu connected, %zu sent half a head (%.0f ms)\n", slow.size(),
              started, millisecondsSince(opening));
  std::vector<double> waits;
  for (int n = 0; n < 5; ++n) {
    const double waited = timedRequest(port);
    waits.push_back(waited);
    if (waited < 0) std::printf("  ordinary request %d beside them: no answer within 30 s\n", n + 1);
    else std::printf("  ordinary request %d beside them: %.1f ms\n", n + 1, waited);
  }
  std::printf("  ordinary requests: median %.1f ms, worst %.1f ms\n", percentile(waits, 0.5),
              *std::max_element(waits.begin(), waits.end()));
  // How many of them the server has closed 8 s after they started (a
  // server that closes a stalled head after a few seconds closes all).
  std::this_thread::sleep_for(std::chrono::seconds(8) - (Clock::now() - opening));
  std::size_t closed = 0;
  for (int fd : slow) {
    char byte = 0;
    const ssize_t got = ::recv(fd, &byte, 1, MSG_DONTWAIT);
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) ++closed;
  }
  std::printf("  closed by the server 8 s after they came: %zu of %zu\n", closed, slow.size());
  for (int fd : slow) ::close(fd);
}

void crowd(int port, int count) {
  std::vector<Client> clients(static_cast<std::size_t>(count));
  const Clock::time_point start = Clock::now();
  for (Client& client : clients) client.fd = connectNonBlocking(port);
  runClients(clients, kRequest, start);
  std::vector<double> waits;
  int unanswered = 0;
  for (const Client& client : clients) {
    if (client.waitedMs < 0) ++unanswered;
    else waits.push_back(client.waitedMs);
  }
  std::printf("crowd of %d at once: p50 %.1f ms, p99 %.1f ms, worst %.1f ms, %d without answer\n",
              count, percentile(waits, 0.5), percentile(waits, 0.99),
              waits.empty() ? -1.0 : *std::max_element(waits.begin(), waits.end()), unanswered);
}

}  // namespace

int main(int argc, char** argv) {
  const int slowCount = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int crowdCount = argc > 2 ? std::atoi(argv[2]) : 300;
  // Both ends of every connection live in this process.
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0) {
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
  }
  auto server = std::make_shared<SocketServer>(0, SOMAXCONN, SocketServer::Blocking);
  const int port = server->port();
  std::thread([server] { runHttpServer(*server, answerShortly); }).detach();
  std::printf("server on 127.0.0.1:%d\n", port);
  std::printf("a request alone: %.1f ms\n", timedRequest(port));
  slowClients(port, slowCount);
  // The slow clients' connections end on the server's side first.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  crowd(port, crowdCount);
  return 0;
}
