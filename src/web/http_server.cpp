#include "web/http_server.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include "core/log.h"
#include "core/settings.h"
#include "platform/clock.h"
#include "web/interface_files.h"
#include "web/request_parser.h"
#include "web/request_router.h"
#include "web/response_writer.h"
#include "web/socket.h"

namespace {

// As many waiting connections as the system allows: a burst of clients (a
// page and its pictures, several tablets) is queued by the kernel until the
// front takes it, which it does at once.
constexpr int kListenBacklog = SOMAXCONN;
// A head of more than four maximal lines is no request of ours.
constexpr std::size_t kMaxHeadBytes = 4 * Socket::kMaxLineLength;
// A client that stops reading its answer holds its worker this long at most
// per send.
constexpr time_t kSendTimeoutSeconds = 10;
// Descriptors the rest of the program needs beside the connections (its
// pipes, files, renderers' connections, the browser's).
constexpr rlim_t kDescriptorReserve = 256;
// Descriptors Morvext asks for when the system's soft limit is lower.
constexpr rlim_t kWantedDescriptors = 4096;
// After accept fails for want of descriptors, the listening socket rests
// this long, so that the front does not spin on it.
constexpr int64_t kAcceptRestMs = 100;


// A connection whose head has arrived (or whose client closed after at
// least the request line), handed from the front to a worker.
struct ArrivedRequest {
  int fd = -1;
  std::string received;
  int64_t deadline = 0;
};

// A close with unread input makes the kernel reset the connection, and the
// client may then lose the response; a request body (never read) that has
// already arrived is therefore dropped first.
void discardArrivedInput(const Socket& socket) {
  char buffer[4096];
  for (int reads = 0; reads < 256; ++reads) {
    if (::recv(socket.handle(), buffer, sizeof buffer, MSG_DONTWAIT) <= 0) return;
  }
}

void answerMethodNotAllowed(HttpRequest& request) {
  request.status = "405 Method Not Allowed";
  request.extraHeader = kAllowedMethodsHeader;
  request.answer = "Only GET and HEAD are answered here.";
}

// Reads the request from what the front received, calls HANDLER, writes the
// response and closes.
void serveRequest(ArrivedRequest arrived, const HttpHandler& handler) {
  ::fcntl(arrived.fd, F_SETFL, ::fcntl(arrived.fd, F_GETFL) & ~O_NONBLOCK);
  Socket socket(arrived.fd, std::move(arrived.received));
  const timeval sendTimeout{kSendTimeoutSeconds, 0};
  ::setsockopt(socket.handle(), SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout);
  bool tooLong = false;
  const std::string requestLine = socket.ReceiveLine(&tooLong, arrived.deadline);
  if (requestLine.empty()) {
    if (tooLong) writeLogOncePer("http-line", "HTTP request line too long; connection closed");
    return;
  }
  const std::string method = requestLine.substr(0, requestLine.find_first_of(" \r\n"));
  const bool headOnly = method == "HEAD";
  HttpRequest request;
  request.socket = &socket;
  // HEAD is answered as GET would be, without the body.
  parseRequestLine(headOnly ? "GET" + requestLine.substr(method.size()) : requestLine, request);
  if (headOnly) request.method = "HEAD";
  for (;;) {
    std::string line = socket.ReceiveLine(&tooLong, arrived.deadline);
    if (tooLong) {
      writeLogOncePer("http-line", "HTTP header line too long; connection closed");
      return;
    }
    if (line.empty() || line.front() == '\r' || line.front() == '\n') break;
    line.resize(line.find_first_of("\r\n"));
    readHeaderLine(line, request);
  }
  if (method != "GET" && !headOnly) {
    answerMethodNotAllowed(request);
  } else {
    try {
      handler(request);
    } catch (const std::exception& error) {
      // One failing request must not end the program (this is a worker),
      // and its client is told rather than cut off.
      writeLogOncePer("http-failed", std::string("HTTP request failed: ") + error.what());
      request.status = "500 Internal Server Error";
      request.contentType = "text/html; charset=ISO-8859-1";
      request.extraHeader.clear();
      request.answer = "The request failed; Morvext's log says why.";
    }
  }
  writeResponse(socket, request);
  discardArrivedInput(socket);
}

// The workers of one server and the connections they have not taken yet.
// Threads are started as requests need them, up to the bound, and then
// wait for the next request.
class Workers {
 public:
  Workers(HttpHandler handler, std::size_t maxWorkers)
      : handler_(std::move(handler)), max_(maxWorkers) {}

  // Connections open, from accept to close.
  std::atomic<std::size_t> open{0};

  // No request is run any more; waits up to TIMEOUT for those running.
  void stop(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    stopped_ = true;
    ready_.notify_all();
    idle_all_.wait_for(lock, timeout, [this] { return busy_ == 0; });
  }

  static void hand(const std::shared_ptr<Workers>& self, ArrivedRequest arrived) {
    std::unique_lock lock(self->mutex_);
    self->queue_.push_back(std::move(arrived));
    if (self->idle_ > 0 || self->started_ >= self->max_) {
      self->ready_.notify_one();
      return;
    }
    try {
      std::thread([self] { self->work(); }).detach();
      ++self->started_;
    } catch (const std::system_error&) {
      if (self->started_ > 0) return;  // a running worker takes it later
      const int fd = self->queue_.back().fd;
      self->queue_.pop_back();
      lock.unlock();
      writeLog("HTTP server: no thread for a request; its connection is closed");
      ::close(fd);
      self->open.fetch_sub(1);
    }
  }

 private:
  void work() {
    for (;;) {
      ArrivedRequest arrived;
      {
        std::unique_lock lock(mutex_);
        ++idle_;
        ready_.wait(lock, [this] { return !queue_.empty() || stopped_; });
        --idle_;
        // Stopped: what the program reaches through the handler is going.
        if (stopped_) return;
        arrived = std::move(queue_.front());
        queue_.pop_front();
        ++busy_;
      }
      serveRequest(std::move(arrived), handler_);
      open.fetch_sub(1);
      std::lock_guard lock(mutex_);
      if (--busy_ == 0) idle_all_.notify_all();
    }
  }

  const HttpHandler handler_;
  const std::size_t max_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable idle_all_;
  std::deque<ArrivedRequest> queue_;
  std::size_t started_ = 0;
  std::size_t idle_ = 0;
  std::size_t busy_ = 0;
  bool stopped_ = false;
};

// Where the head of a request ends: after the first line that follows the
// request line and begins with a line end (the blank line), or npos.
// SCANNED keeps where the search may go on next time.
bool headComplete(const std::string& received, std::size_t& scanned) {
  std::size_t lineStart = scanned;
  for (;;) {
    const std::size_t lineEnd = received.find('\n', lineStart);
    if (lineEnd == std::string::npos) {
      scanned = lineStart;
      return false;
    }
    if (lineStart > 0 && (received[lineStart] == '\r' || received[lineStart] == '\n')) return true;
    lineStart = lineEnd + 1;
  }
}

// The connection bound within the descriptors this process may open.
std::size_t connectionBound(std::size_t wanted) {
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY) return wanted;
  const rlim_t room = files.rlim_cur > 2 * kDescriptorReserve ? files.rlim_cur - kDescriptorReserve
                                                              : files.rlim_cur / 2;
  return std::min<std::size_t>(wanted, static_cast<std::size_t>(room));
}

// The front: accepts without pause, reads every connection's head as it
// comes, closes those past their deadline and hands complete ones to the
// workers.
class Front {
 public:
  Front(SocketServer& server, std::shared_ptr<Workers> workers, std::size_t maxConnections,
        std::chrono::milliseconds headerDeadline, int stopFd = -1)
      : listener_(server.handle()),
        workers_(std::move(workers)),
        stopFd_(stopFd),
        maxConnections_(maxConnections),
        headerDeadlineMs_(headerDeadline.count()) {}

  void run() {
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    if (epoll_ < 0) {
      writeLogText("HTTP server cannot wait for connections: ", std::strerror(errno));
      return;
    }
    ::fcntl(listener_, F_SETFL, ::fcntl(listener_, F_GETFL) | O_NONBLOCK);
    watchListener(true);
    if (stopFd_ >= 0) {
      epoll_event event{};
      event.events = EPOLLIN;
      event.data.fd = stopFd_;
      ::epoll_ctl(epoll_, EPOLL_CTL_ADD, stopFd_, &event);
    }
    epoll_event events[256];
    for (;;) {
      const int ready = ::epoll_wait(epoll_, events, 256, waitMs());
      if (ready < 0 && errno != EINTR) {
        writeLogText("HTTP server stopped waiting for connections: ", std::strerror(errno));
        return;
      }
      for (int i = 0; i < ready; ++i) {
        if (events[i].data.fd == stopFd_) {
          ::close(epoll_);
          return;
        }
        if (events[i].data.fd == listener_) acceptAll();
        else readHead(events[i].data.fd);
      }
      closeExpired();
      if (listenerResting_ && clockMs() >= restUntil_) watchListener(true);
    }
  }

 private:
  struct Head {
    std::string received;
    std::size_t scanned = 0;
    int64_t deadline = 0;
  };

  void watchListener(bool on) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = listener_;
    ::epoll_ctl(epoll_, on ? EPOLL_CTL_ADD : EPOLL_CTL_DEL, listener_, &event);
    listenerResting_ = !on;
  }

  int waitMs() const {
    int64_t until = -1;
    if (!deadlines_.empty()) until = deadlines_.begin()->first;
    if (listenerResting_ && (until < 0 || restUntil_ < until)) until = restUntil_;
    if (until < 0) return -1;
    return static_cast<int>(std::clamp<int64_t>(until - clockMs() + 1, 0, 60000));
  }

  void acceptAll() {
    for (;;) {
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
          writeLogOncePer("http-accept", "HTTP server cannot accept: " +
                                             std::string(std::strerror(errno)));
          watchListener(false);
          restUntil_ = clockMs() + kAcceptRestMs;
        }
        return;
      }
      if (workers_->open.load() >= maxConnections_ && !closeOldestHead()) {
        refuseBusy(fd);
        continue;
      }
      workers_->open.fetch_add(1);
      epoll_event event{};
      event.events = EPOLLIN | EPOLLRDHUP;
      event.data.fd = fd;
      if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event) != 0) {
        drop(fd);
        continue;
      }
      Head& head = heads_[fd];
      head.deadline = clockMs() + headerDeadlineMs_;
      deadlines_.emplace(head.deadline, fd);
    }
  }

  // At the bound a new connection takes the place of the one that has been
  // sending its head the longest: a browser sends its head at once, so the
  // oldest unfinished head is the likeliest to be a client that stalls on
  // purpose. False when every connection has its head (all are being
  // answered or wait for a worker).
  bool closeOldestHead() {
    while (!deadlines_.empty()) {
      const auto found = heads_.find(deadlines_.begin()->second);
      if (found == heads_.end()) {
        deadlines_.erase(deadlines_.begin());
        continue;
      }
      writeLogOncePer("http-crowded",
                      "HTTP server: " + std::to_string(maxConnections_) +
                          " connections are open; the oldest unfinished request heads are closed");
      forget(found, true);
      return true;
    }
    return false;
  }

  void refuseBusy(int fd) {
    writeLogOncePer("http-busy", "HTTP server: " + std::to_string(maxConnections_) +
                                     " connections are open; further ones are refused");
    Socket socket(fd);
    HttpRequest request;
    request.status = "503 Service Unavailable";
    request.answer = "Morvext is busy: too many connections are open. Try again in a moment.";
    // A fresh connection's send buffer takes this whole.
    writeResponse(socket, request);
    discardArrivedInput(socket);
  }

  void readHead(int fd) {
    const auto found = heads_.find(fd);
    if (found == heads_.end()) return;
    Head& head = found->second;
    bool ended = false;
    char block[Socket::kReceiveBlockBytes];
    for (;;) {
      const ssize_t got = ::recv(fd, block, sizeof block, 0);
      if (got > 0) {
        head.received.append(block, static_cast<std::size_t>(got));
        if (head.received.size() > kMaxHeadBytes + sizeof block) break;
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      ended = got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
      break;
    }
    if (headComplete(head.received, head.scanned)) {
      handOver(found);
    } else if (ended) {
      // Closed after the request line: answered with what came, as a
      // request whose headers a close cut.
      if (head.received.find('\n') != std::string::npos) handOver(found);
      else forget(found, true);
    } else if (head.received.size() > kMaxHeadBytes) {
      writeLogOncePer("http-line", "HTTP request head too long; connection closed");
      forget(found, true);
    }
  }

  void handOver(std::unordered_map<int, Head>::iterator found) {
    ArrivedRequest arrived{found->first, std::move(found->second.received), found->second.deadline};
    forget(found, false);
    Workers::hand(workers_, std::move(arrived));
  }

  void forget(std::unordered_map<int, Head>::iterator found, bool close) {
    const int fd = found->first;
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
    deadlines_.erase({found->second.deadline, fd});
    heads_.erase(found);
    if (close) drop(fd);
  }

  void drop(int fd) {
    ::close(fd);
    workers_->open.fetch_sub(1);
  }

  void closeExpired() {
    const int64_t now = clockMs();
    while (!deadlines_.empty() && deadlines_.begin()->first <= now) {
      const auto found = heads_.find(deadlines_.begin()->second);
      if (found == heads_.end()) {
        deadlines_.erase(deadlines_.begin());
        continue;
      }
      forget(found, true);
    }
  }

  const int listener_;
  const std::shared_ptr<Workers> workers_;
  const int stopFd_;  // readable: the server stops (-1: never)
  const std::size_t maxConnections_;
  const int64_t headerDeadlineMs_;
  int epoll_ = -1;
  bool listenerResting_ = false;
  int64_t restUntil_ = 0;
  std::unordered_map<int, Head> heads_;
  std::set<std::pair<int64_t, int>> deadlines_;
};

// Room for the connection bound beside the rest of the program, where the
// system's hard limit allows it.
void raiseDescriptorLimit() {
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur >= kWantedDescriptors) return;
  files.rlim_cur = std::min(files.rlim_max, kWantedDescriptors);
  ::setrlimit(RLIMIT_NOFILE, &files);
}

}  // namespace

struct HttpServer::Running {
  std::shared_ptr<Workers> workers;
  int stopFd = -1;
  std::thread thread;
};

HttpServer::HttpServer(Switcher& switcher) : switcher_(switcher) {}

HttpServer::~HttpServer() { stop(); }

bool HttpServer::start() {
  std::lock_guard lock(mutex_);
  if (running_) return true;
  files_.build();
  raiseDescriptorLimit();
  const int port = currentSettings().httpPort;
  std::shared_ptr<SocketServer> server;
  try {
    server = std::make_shared<SocketServer>(port, kListenBacklog, SocketServer::Blocking);
  } catch (const std::runtime_error&) {
    const int error = errno;
    writeLog("HTTP server cannot listen on port " + std::to_string(port) + ": " +
             std::strerror(error));
    return false;
  }
  auto running = std::make_unique<Running>();
  running->stopFd = ::eventfd(0, EFD_CLOEXEC);
  const HttpServerLimits limits;
  running->workers = std::make_shared<Workers>(
      [this](HttpRequest& request) { handleRequest(context_, request); }, limits.maxWorkers);
  try {
    running->thread = std::thread([server, workers = running->workers, stopFd = running->stopFd,
                                   limits] {
      Front(*server, workers, connectionBound(limits.maxConnections), limits.headerDeadline, stopFd)
          .run();
    });
  } catch (const std::system_error& error) {
    writeLogText("HTTP server cannot start its thread: ", error.what());
    running->workers->stop(std::chrono::seconds(0));
    ::close(running->stopFd);
    return false;
  }
  running_ = std::move(running);
  writeLogNumber("HTTP server listening on port ", port);
  return true;
}

void HttpServer::stop() {
  std::lock_guard lock(mutex_);
  if (!running_) return;
  const uint64_t one = 1;
  if (::write(running_->stopFd, &one, sizeof one) < 0) writeLog("HTTP server: cannot tell it to stop");
  if (running_->thread.joinable()) running_->thread.join();
  // A request still running may wait on a TV's answer or its sender: it
  // gets the send bound and a little more.
  running_->workers->stop(std::chrono::seconds(15));
  ::close(running_->stopFd);
  running_.reset();
}

void runHttpServer(SocketServer& server, HttpHandler handler, HttpServerLimits limits) {
  auto workers =
      std::make_shared<Workers>(std::move(handler), std::max<std::size_t>(1, limits.maxWorkers));
  Front(server, std::move(workers), std::max<std::size_t>(1, connectionBound(limits.maxConnections)),
        limits.headerDeadline)
      .run();
}
