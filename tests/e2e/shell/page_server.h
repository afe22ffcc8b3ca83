/*
 * Answers HTTP requests from a fixed map of paths, one connection at a time, on a background
 * thread. The constructor binds and listens before it starts the thread, so the address can be
 * used as soon as the object exists. The map isn't changed after that, so the thread reads it
 * without a lock; only the stop flag is written while it runs.
 */
#pragma once
// Outside pages for the shell to visit: a small HTTP server on 127.0.0.1
// with fixed answers per path, on a thread of its own.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>

namespace e2e_shell {

// The status line, Content-Length and the closing of the connection are added by serve().
struct PageAnswer {
  std::string contentType = "text/html; charset=utf-8";
  std::string body;
  std::string extraHeaders;  // whole lines, each ending in "\r\n"
};

class PageServer {
 public:
  // PORT 0: any free one.
  explicit PageServer(std::map<std::string, PageAnswer> pages, int port = 0) : pages_(std::move(pages)) {
    listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    // With port 0 the system picks the port at bind, so the real number is read back here for
    // address().
    getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    ::listen(listen_, 16);
    thread_ = std::thread([this] { serve(); });
  }
  ~PageServer() {
    stop_ = true;
    // Joined before the socket is closed, so the thread never polls a closed descriptor. When idle
    // it sees the flag within the 100 ms poll; a connection in progress is finished first.
    thread_.join();
    close(listen_);
  }
  PageServer(const PageServer&) = delete;
  PageServer& operator=(const PageServer&) = delete;

  std::string address(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  void serve() {
    while (!stop_) {
      pollfd watched{listen_, POLLIN, 0};
      if (poll(&watched, 1, 100) <= 0) continue;
      const int connection = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      // A client that connects and stays silent would otherwise hold up the only thread, and the
      // destructor with it.
      timeval timeout{5, 0};
      setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
      std::string request;
      char buffer[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t got = recv(connection, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        request.append(buffer, static_cast<std::size_t>(got));
      }
      // For "GET /a?x=1 HTTP/1.1" start is 4, the path is "/a?x=1" and the lookup uses "/a".
      // Without a space, npos + 1 wraps to 0 and the whole text is taken as the path, so an empty
      // request gets the 404 unless the map has an empty path.
      const auto start = request.find(' ') + 1;
      const std::string path = request.substr(start, request.find(' ', start) - start);
      const auto found = pages_.find(path.substr(0, path.find('?')));
      std::string answer;
      if (found == pages_.end()) {
        answer = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      } else {
        const PageAnswer& page = found->second;
        answer = "HTTP/1.1 200 OK\r\nContent-Type: " + page.contentType +
                 "\r\nContent-Length: " + std::to_string(page.body.size()) +
                 "\r\nCache-Control: no-store\r\nConnection: close\r\n" + page.extraHeaders +
                 "\r\n" + page.body;
      }
      send(connection, answer.data(), answer.size(), MSG_NOSIGNAL);
      close(connection);
    }
  }

  std::map<std::string, PageAnswer> pages_;
  int listen_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace e2e_shell
