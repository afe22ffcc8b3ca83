#pragma once
#include <cstdint>
#include <atomic>
#include <cstddef>
#include <string>

// A blocking TCP socket handle shared by all copies of one Socket object; the
// handle is closed when the last copy goes away (or by Close()).
class Socket {
 public:
  // Requests and header lines longer than this are refused.
  static constexpr std::size_t kMaxLineLength = 16 * 1024;
  static constexpr std::size_t kReceiveBlockBytes = 4096;

  explicit Socket(int handle);
  // A connection whose first bytes were already read (by the server's
  // front); ReceiveLine takes them first.
  Socket(int handle, std::string alreadyReceived);
  Socket(const Socket& other);
  Socket& operator=(const Socket& other);
  virtual ~Socket();

  // The next line, up to and including its line feed. Bytes are received in
  // blocks and kept for the next call, so a line may already have arrived
  // with the one before. Empty when the peer closes, an error or the receive
  // timeout comes first (the partial line is dropped), or when no line feed
  // follows within kMaxLineLength bytes (then *tooLong is set). With a
  // deadline (clockMs() value, 0: none) the line must be complete by then; a
  // line still arriving at the deadline counts as cut off.
  std::string ReceiveLine(bool* tooLong = nullptr, int64_t deadlineMs = 0);
  // TEXT and one line feed, as one send. False when the send fails.
  bool SendLine(const std::string& text);
  bool SendBytes(const std::string& text);
  // Closes the handle for every copy; later sends and receives fail.
  void Close();

  int handle() const { return handle_; }

 private:
  struct Shared {
    std::atomic<int> shareCount{1};
    std::atomic<bool> closed{false};
    std::string pending;  // received, not yet taken by ReceiveLine
  };
  void release();

  int handle_;
  Shared* shared_;
};

// A listening socket bound to all local IPv4 addresses.
class SocketServer : public Socket {
 public:
  enum Type { Blocking = 0, NonBlocking = 1 };
  // Throws std::runtime_error("INVALID_SOCKET") when the socket cannot be
  // made, bound or put to listening (errno tells why).
  SocketServer(int port, int backlog, int type);

  // A new heap Socket for the next connection, or null when accept fails.
  Socket* Accept();
  // The port actually bound (useful when 0 was asked for).
  int port() const;
};
