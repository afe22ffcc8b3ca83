#include "websocket/connection_relay.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <list>
#include <string>
#include <system_error>

#include "core/log.h"
#include "platform/unique_fd.h"
#include "websocket/client_frame_check.h"

namespace {

// What one direction of a connection may hold before the relay stops
// reading from its source.
constexpr std::size_t kInFlightLimit = 256 * 1024;
// Far more than the interface and its tablets open; connections beyond it
// wait in the listen queue.
constexpr std::size_t kMostConnections = 512;
// Close, status 1002 (protocol error), unmasked as a server's frames are.
constexpr char kProtocolErrorClose[] = {'\x88', '\x02', '\x03', '\xEA'};

using Fd = platform::UniqueFd;

// One direction: bytes read from one socket, not yet written to the other.
struct Pending {
  std::string bytes;
  bool sourceEnded = false;

  bool hasRoom() const { return !sourceEnded && bytes.size() < kInFlightLimit; }
  // Reads what FROM has; false on an error.
  bool readFrom(int from, std::string& chunk) {
    chunk.clear();
    char buffer[65536];
    const ssize_t got = ::recv(from, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got == 0) sourceEnded = true;
    if (got < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    chunk.assign(buffer, got > 0 ? static_cast<std::size_t>(got) : 0);
    return true;
  }
  // Writes what it can to TO; false on an error.
  bool writeTo(int to) {
    const ssize_t sent = ::send(to, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    bytes.erase(0, static_cast<std::size_t>(sent));
    return true;
  }
};

struct Connection {
  Fd client;     // the TCP connection
  Fd library;    // our end of the socket pair
  Pending up;    // client -> library
  Pending down;  // library -> client
  ClientFrameCheck check;
  bool upClosed = false;  // the library was told the client sent everything
};

}  // namespace

struct ConnectionRelay::State {
  Fd listener;
  Fd stop{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
  std::function<void()> wake;
  std::list<Connection> connections;
};

ConnectionRelay::ConnectionRelay() : state_(std::make_unique<State>()) {}

ConnectionRelay::~ConnectionRelay() { stop(); }

bool ConnectionRelay::listen(int port) {
  const int yes = 1;
  const int no = 0;
  Fd fd(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (fd.get() >= 0) {
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    ::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &no, sizeof no);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(static_cast<uint16_t>(port));
    address.sin6_addr = in6addr_any;
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      if (errno != EAFNOSUPPORT && errno != EADDRNOTAVAIL) return false;
      fd.reset();
    }
  }
  if (fd.get() < 0) {
    // A system without IPv6.
    fd = Fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd.get() < 0) return false;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return false;
  }
  if (::listen(fd.get(), SOMAXCONN) != 0) return false;
  state_->listener = std::move(fd);
  return true;
}

bool ConnectionRelay::start(std::function<void()> wake) {
  if (state_->listener.get() < 0 || state_->stop.get() < 0 || thread_.joinable()) return false;
  state_->wake = std::move(wake);
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error& error) {
    writeLogText("WebSocket server: no relay thread: ", error.what());
    return false;
  }
  return true;
}

std::vector<int> ConnectionRelay::takeNewConnections() {
  std::lock_guard lock(mutex_);
  std::vector<int> taken;
  taken.swap(newConnections_);
  return taken;
}

void ConnectionRelay::stop() {
  if (thread_.joinable()) {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t wrote = ::write(state_->stop.get(), &one, sizeof one);
    thread_.join();
  }
  state_->connections.clear();
  state_->listener.reset();
  std::lock_guard lock(mutex_);
  for (const int fd : newConnections_) ::close(fd);
  newConnections_.clear();
}

void ConnectionRelay::run() {
  State& state = *state_;
  std::vector<pollfd> polled;
  for (;;) {
    polled.clear();
    polled.push_back({state.stop.get(), POLLIN, 0});
    const bool accepting = state.connections.size() < kMostConnections;
    polled.push_back({accepting ? state.listener.get() : -1, POLLIN, 0});
    for (const Connection& connection : state.connections) {
      const short client = static_cast<short>((connection.up.hasRoom() ? POLLIN : 0) |
                                              (connection.down.bytes.empty() ? 0 : POLLOUT));
      const short library = static_cast<short>((connection.down.hasRoom() ? POLLIN : 0) |
                                               (connection.up.bytes.empty() ? 0 : POLLOUT));
      // A socket with nothing asked of it is left out: a hung-up one would
      // wake the poll at once, again and again.
      polled.push_back({client != 0 ? connection.client.get() : -1, client, 0});
      polled.push_back({library != 0 ? connection.library.get() : -1, library, 0});
    }
    if (::poll(polled.data(), polled.size(), -1) < 0) {
      if (errno == EINTR) continue;
      writeLogText("WebSocket relay stops: ", std::strerror(errno));
      return;
    }
    if (polled[0].revents != 0) return;

    std::size_t at = 2;
    std::string chunk;
    for (auto it = state.connections.begin(); it != state.connections.end(); at += 2) {
      Connection& connection = *it;
      const short client = polled[at].revents;
      const short library = polled[at + 1].revents;
      bool ok = true;
      if (ok && (client & (POLLIN | POLLHUP | POLLERR)) && connection.up.hasRoom()) {
        ok = connection.up.readFrom(connection.client.get(), chunk);
        if (ok && !connection.check.take(chunk.data(), chunk.size())) {
          ::send(connection.client.get(), kProtocolErrorClose, sizeof kProtocolErrorClose,
                 MSG_DONTWAIT | MSG_NOSIGNAL);
          ok = false;
        }
        if (ok) connection.up.bytes += chunk;
      }
      if (ok && (library & (POLLIN | POLLHUP | POLLERR)) && connection.down.hasRoom()) {
        ok = connection.down.readFrom(connection.library.get(), chunk);
        if (ok) connection.down.bytes += chunk;
      }
      if (ok && !connection.up.bytes.empty()) ok = connection.up.writeTo(connection.library.get());
      if (ok && !connection.down.bytes.empty()) {
        ok = connection.down.writeTo(connection.client.get());
      }
      if (ok && connection.up.sourceEnded && connection.up.bytes.empty() && !connection.upClosed) {
        ::shutdown(connection.library.get(), SHUT_WR);
        connection.upClosed = true;
      }
      // The library has said all and it has gone out: the connection is done.
      const bool done = connection.down.sourceEnded && connection.down.bytes.empty();
      it = ok && !done ? std::next(it) : state.connections.erase(it);
    }

    if (polled[1].revents & POLLIN) {
      Fd client(::accept4(state.listener.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
      int pair[2];
      if (client.get() >= 0 &&
          ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) == 0) {
        const int yes = 1;
        ::setsockopt(client.get(), IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        Connection& connection = state.connections.emplace_back();
        connection.client = std::move(client);
        connection.library = Fd(pair[0]);
        {
          std::lock_guard lock(mutex_);
          newConnections_.push_back(pair[1]);
        }
        if (state.wake) state.wake();
      }
    }
  }
}
