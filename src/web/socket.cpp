/*
 * Wraps POSIX sockets in objects whose copies share one heap block with the share count, the
 * closed flag and the bytes received but not yet taken. ReceiveLine fills that buffer and cuts
 * lines from it, while sends go straight to the handle. The count and the flag are atomic but the
 * buffer is a plain string, so two copies must not receive at the same time.
 */
#include "web/socket.h"

#include <poll.h>

#include "platform/clock.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

Socket::Socket(int handle) : handle_(handle), shared_(new Shared) {}

Socket::Socket(int handle, std::string alreadyReceived) : Socket(handle) {
  shared_->pending = std::move(alreadyReceived);
}

Socket::Socket(const Socket& other) : handle_(other.handle_), shared_(other.shared_) {
  shared_->shareCount.fetch_add(1);
}

Socket& Socket::operator=(const Socket& other) {
  // Copies of one socket already share the block, so assigning one to another, or to itself,
  // changes nothing.
  if (shared_ != other.shared_) {
    other.shared_->shareCount.fetch_add(1);
    release();
    handle_ = other.handle_;
    shared_ = other.shared_;
  }
  return *this;
}

Socket::~Socket() { release(); }

void Socket::release() {
  // fetch_sub gives the count before the subtraction, so 1 means this was the last copy.
  if (shared_->shareCount.fetch_sub(1) != 1) return;
  Close();
  delete shared_;
}

void Socket::Close() {
  // Once only: a second close could hit a descriptor number that another
  // thread has been given in the meantime.
  if (!shared_->closed.exchange(true)) ::close(handle_);
}

std::string Socket::ReceiveLine(bool* tooLong, int64_t deadlineMs) {
  if (tooLong) *tooLong = false;
  std::string& pending = shared_->pending;
  std::size_t searched = 0;
  for (;;) {
    const std::size_t lineFeed = pending.find('\n', searched);
    // A line feed at index 16384 still passes: the limit counts the bytes before it.
    if (lineFeed != std::string::npos && lineFeed <= kMaxLineLength) {
      std::string line = pending.substr(0, lineFeed + 1);
      pending.erase(0, lineFeed + 1);
      return line;
    }
    if (lineFeed != std::string::npos || pending.size() > kMaxLineLength) {
      if (tooLong) *tooLong = true;
      pending.clear();
      return {};
    }
    // The next search starts at the new bytes, as the ones so far hold no line feed.
    searched = pending.size();
    if (deadlineMs > 0) {
      // Worked out anew for each block, so bytes trickling in do not extend the deadline.
      const int64_t left = deadlineMs - clockMs();
      pollfd ready{handle_, POLLIN, 0};
      if (left <= 0 || ::poll(&ready, 1, static_cast<int>(left)) <= 0) return {};
    }
    char block[kReceiveBlockBytes];
    const ssize_t got = ::recv(handle_, block, sizeof block, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      pending.clear();
      return {};
    }
    pending.append(block, static_cast<std::size_t>(got));
  }
}

bool Socket::SendBytes(const std::string& text) {
  std::size_t sent = 0;
  while (sent < text.size()) {
    // send may take only part of the text, so the loop goes on from there. MSG_NOSIGNAL turns a
    // vanished peer into an error return; otherwise SIGPIPE would by default end the process.
    const ssize_t done = ::send(handle_, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    sent += static_cast<std::size_t>(done);
  }
  return true;
}

bool Socket::SendLine(const std::string& text) { return SendBytes(text + '\n'); }

namespace {

int listeningSocket(int port, int backlog, int type) {
  const int handle = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (handle < 0) throw std::runtime_error("INVALID_SOCKET");
  const int yes = 1;
  ::setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  if (type == SocketServer::NonBlocking) ::fcntl(handle, F_SETFL, ::fcntl(handle, F_GETFL) | O_NONBLOCK);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (::bind(handle, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(handle, backlog) != 0) {
    // close may change errno, which the caller reads after the exception.
    const int error = errno;
    ::close(handle);
    errno = error;
    throw std::runtime_error("INVALID_SOCKET");
  }
  return handle;
}

}  // namespace

SocketServer::SocketServer(int port, int backlog, int type)
    : Socket(listeningSocket(port, backlog, type)) {}

Socket* SocketServer::Accept() {
  // On Linux the new connection does not inherit O_NONBLOCK, so it blocks even when the listener
  // does not. A non-blocking listener with no connection waiting ends in null here.
  const int accepted = ::accept4(handle(), nullptr, nullptr, SOCK_CLOEXEC);
  if (accepted < 0) return nullptr;
  return new Socket(accepted);
}

int SocketServer::port() const {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (::getsockname(handle(), reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  return ntohs(address.sin_port);
}
