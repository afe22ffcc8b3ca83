#pragma once
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// The WebSocket port's listening socket and a relay in front of the
// library: every accepted connection is passed on through a socket pair
// whose other end the library serves, and the relay reads the client's
// bytes on the way (ClientFrameCheck). A client that sends an unmasked frame
// is sent a close frame (1002, protocol error) and both ends are closed.
// Each direction keeps at most a bounded amount in flight, so a client that
// reads slowly backs up only its own connection in the library.
class ConnectionRelay {
 public:
  ConnectionRelay();
  ~ConnectionRelay();
  ConnectionRelay(const ConnectionRelay&) = delete;
  ConnectionRelay& operator=(const ConnectionRelay&) = delete;

  // Listens on PORT of every interface (IPv6 and IPv4 where the system has
  // both). False, with errno set, when it cannot.
  bool listen(int port);
  // Starts relaying; WAKE is called (from the relay's thread) after a new
  // connection was queued for the library.
  bool start(std::function<void()> wake);
  // The library ends of new connections, for the library's thread to adopt.
  std::vector<int> takeNewConnections();
  // Ends the relay and closes every connection and the listening socket.
  void stop();

 private:
  struct State;
  void run();

  std::unique_ptr<State> state_;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<int> newConnections_;
};
