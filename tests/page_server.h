/*
 * One background thread accepts a connection, reads the request, looks up its path, answers and
 * closes before taking the next. The test's thread may set pages and read request counts
 * meanwhile, since both sides take the same mutex. The socket is listening before the constructor
 * returns, so a client can connect at once. Paths without a page get a 404 but are counted too.
 */
#pragma once
// Serves web pages the test chooses over HTTP on 127.0.0.1, one request per
// connection, until destroyed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace test_support {

// What the server answers for one path.
struct PageAnswer {
  std::string contentType = "text/html; charset=utf-8";
  std::string body;
  std::string extraHeaders;  // whole lines, each ending in "\r\n"
};

class PageServer {
 public:
  // PORT 0: any free one.
  explicit PageServer(int port = 0) : PageServer({}, port) {}
  explicit PageServer(std::map<std::string, PageAnswer> pages, int port = 0)
      : pages_(std::move(pages)) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    // Lets a fixed port be bound again while connections of an earlier server are still winding
    // down.
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    // With port 0 the system picks the port at bind, so the real number has to be read back.
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    listen(listener_, 16);
    // Started last, because serve() uses the listening socket straight away.
    thread_ = std::thread([this] { serve(); });
  }
  ~PageServer() {
    // The flag goes up before the shutdown, so that when the waiting accept fails, serve() sees it
    // and returns instead of trying again. The join then waits for any request in hand.
    stopping_ = true;
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    thread_.join();
  }
  PageServer(const PageServer&) = delete;
  PageServer& operator=(const PageServer&) = delete;

  int port() const { return port_; }
  std::string address(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  void setPage(const std::string& path, const std::string& html) {
    // contentType is left out and so keeps its HTML default.
    setPage(path, PageAnswer{.body = html, .extraHeaders = ""});
  }
  void setPage(const std::string& path, PageAnswer answer) {
    std::lock_guard lock(mutex_);
    pages_[path] = std::move(answer);
  }
  int requestsFor(const std::string& path) {
    std::lock_guard lock(mutex_);
    // Asking about an unseen path inserts it with a count of zero, which is why requestedTargets()
    // skips zero counts.
    return requests_[path];
  }
  // Every request target seen, in order of the text.
  std::string requestedTargets() {
    std::lock_guard lock(mutex_);
    std::string list;
    for (const auto& [target, count] : requests_)
      if (count > 0) list += target + "\n";
    return list;
  }

 private:
  void serve() {
    while (!stopping_) {
      const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) {
        if (stopping_) return;
        continue;
      }
      std::string request;
      char buffer[4096];
      // The whole text is searched after each read, so a blank line split between two reads is
      // still found. Only the headers are waited for, and a closed connection or 65536 bytes ends
      // the wait.
      while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
        const ssize_t got = recv(client, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        request.append(buffer, static_cast<std::size_t>(got));
      }
      // For "GET /a?x=1 HTTP/1.1" the blanks are at 3 and 10, so the path is the six characters
      // from 4, "/a?x=1". A request without two blanks counts as "/".
      const std::size_t start = request.find(' ');
      const std::size_t end = request.find(' ', start + 1);
      std::string path = start == std::string::npos || end == std::string::npos
                             ? "/"
                             : request.substr(start + 1, end - start - 1);
      PageAnswer page;
      bool found = false;
      {
        // The page is copied under the lock and sent after it is released, so a slow client does
        // not hold up setPage().
        std::lock_guard lock(mutex_);
        // The count belongs to the full target: "/a?x=1" does not add to requestsFor("/a"), even
        // when the page set for "/a" answers it.
        ++requests_[path];
        auto set = pages_.find(path);
        // A page set without a query answers every query.
        if (set == pages_.end()) set = pages_.find(path.substr(0, path.find('?')));
        if (set != pages_.end()) {
          page = set->second;
          found = true;
        }
      }
      const std::string answer =
          std::string(found ? "HTTP/1.1 200 OK" : "HTTP/1.1 404 Not Found") +
          "\r\nContent-Type: " + page.contentType +
          "\r\nCache-Control: no-store\r\nConnection: close\r\nContent-Length: " +
          std::to_string(page.body.size()) + "\r\n" + page.extraHeaders + "\r\n" + page.body;
      // MSG_NOSIGNAL turns a client that has already gone into a failed send rather than a SIGPIPE
      // that would end the test program.
      send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
      close(client);
    }
  }

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::map<std::string, PageAnswer> pages_;
  std::map<std::string, int> requests_;
  std::thread thread_;
};

}  // namespace test_support
