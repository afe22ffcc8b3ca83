/*
 * Starts and ends child processes, polls for conditions, and speaks HTTP over plain sockets to
 * kAddress. soapCall builds an envelope and hands it to httpRequest, which connects, sends, reads
 * one reply and closes the socket; tests that need a connection to stay open call connectTo,
 * sendAll and readReply themselves and own the descriptor. Failures come back as values, -1 for a
 * pid or descriptor and status 0 for a reply, so callers have to check them.
 */
#pragma once
// Helpers for the tests that run inside the network namespace that
// run_in_namespace.sh makes: processes, a raw HTTP client and SOAP calls.
#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace ns_support {

constexpr const char* kAddress = "10.77.0.1";

// True only inside the test namespace: v0 exists and every non-loopback
// IPv4 address is one of the namespace's own.
inline bool inTestNamespace() {
  if (!std::filesystem::exists("/sys/class/net/v0")) return false;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  bool found = false;
  bool foreign = false;
  for (ifaddrs* it = list; it; it = it->ifa_next) {
    if (!it->ifa_addr || it->ifa_addr->sa_family != AF_INET) continue;
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(it->ifa_addr)->sin_addr, text, sizeof text);
    const std::string address = text;
    if (address.rfind("127.", 0) == 0) continue;
    if (address == kAddress) {
      found = true;
    } else {
      foreign = true;
    }
  }
  freeifaddrs(list);
  return found && !foreign;
}

// Returns the child's pid, or -1 when the spawn fails. ARGS must not be empty: its first entry is
// the program, looked up on PATH. The caller has to reap the child, through endProcess or waitpid.
inline pid_t spawnProcess(const std::vector<std::string>& args, const std::string& outputPath) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  // The actions run in order: descriptor 1 must already be the file when 2 is made a copy of it,
  // so both streams share one file and offset.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<char*> argv;
  // The pointers refer into ARGS, which outlives the spawn call.
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

inline bool processRunning(pid_t pid) {
  // waitpid gives 0 only while the child still runs. The call that finds it ended also reaps it;
  // later ones get -1, which reads as not running too.
  return pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0;
}

// SIGTERM, then SIGKILL when it has not gone after GRACE.
inline void endProcess(pid_t& pid, std::chrono::milliseconds grace = std::chrono::seconds(3)) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  const auto until = std::chrono::steady_clock::now() + grace;
  while (std::chrono::steady_clock::now() < until) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) {
      // PID is the caller's own variable; at -1 a second call returns at once instead of
      // signalling a number that may have been reused.
      pid = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(pid, SIGKILL);
  // Blocks until the killed child is reaped, so no zombie stays behind.
  waitpid(pid, nullptr, 0);
  pid = -1;
}

// Polls CONDITION every 50 ms for at most SECONDS.
inline bool waitUntil(const std::function<bool()>& condition, int seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // One last look catches a condition that came true during the final sleep, and gives SECONDS of
  // 0 a single check.
  return condition();
}

inline int connectTo(int port, int receiveBuffer = 0) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  // Has to come before connect, since the TCP window scale is settled in the handshake.
  if (receiveBuffer > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, kAddress, &address.sin_addr);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

inline void sendAll(int fd, const std::string& text) {
  std::size_t sent = 0;
  while (sent < text.size()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error; SIGPIPE would end the whole
    // test program. send may also take only part of the text, hence the loop.
    const ssize_t n = send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

struct HttpReply {
  int status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  bool closed = false;  // the server ended the connection
  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? "" : it->second;
  }
};

// Reads the reply on FD: the headers, then the body until BODYWANTED bytes,
// the end of the connection, or TIMEOUTMS without data.
inline HttpReply readReply(int fd, std::size_t bodyWanted, int timeoutMs = 5000) {
  HttpReply reply;
  std::string data;
  std::size_t headerEnd = std::string::npos;
  char buffer[65536];
  while (true) {
    // The 4 is the length of the blank-line separator: with headerEnd 100 the body starts at 104,
    // and 188 wanted bytes are there at size 292. A BODYWANTED of 0 stops once the headers are
    // whole. The body can still be longer than asked for, as a read takes what has arrived.
    if (headerEnd != std::string::npos && data.size() - headerEnd - 4 >= bodyWanted) break;
    pollfd p{fd, POLLIN, 0};
    // The timeout restarts with each wait, so a steady trickle can keep this going far longer than
    // TIMEOUTMS.
    if (poll(&p, 1, timeoutMs) <= 0) break;
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    // Errors such as a reset count as closed, like an orderly end.
    if (n <= 0) {
      reply.closed = true;
      break;
    }
    data.append(buffer, static_cast<std::size_t>(n));
    // Searches all data so far, so a separator split between two reads is still found.
    if (headerEnd == std::string::npos) headerEnd = data.find("\r\n\r\n");
  }
  if (headerEnd == std::string::npos) return reply;
  const std::string head = data.substr(0, headerEnd);
  // Kept as received: chunked transfer coding is not undone.
  reply.body = data.substr(headerEnd + 4);
  std::size_t lineEnd = head.find("\r\n");
  const std::string statusLine = head.substr(0, lineEnd);
  // In "HTTP/1.1 200 OK" the code is the three characters from index 9. A status line of 12
  // characters or fewer leaves status 0.
  if (statusLine.size() > 12) reply.status = std::stoi(statusLine.substr(9, 3));
  while (lineEnd != std::string::npos) {
    const std::size_t start = lineEnd + 2;
    lineEnd = head.find("\r\n", start);
    const std::string line = head.substr(start, lineEnd == std::string::npos ? std::string::npos
                                                                             : lineEnd - start);
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    // A repeated header keeps its last value.
    reply.headers[name] = value;
  }
  return reply;
}

inline HttpReply httpRequest(int port, const std::string& request, std::size_t bodyWanted,
                             int timeoutMs = 5000) {
  const int fd = connectTo(port);
  if (fd < 0) return {};
  sendAll(fd, request);
  HttpReply reply = readReply(fd, bodyWanted, timeoutMs);
  close(fd);
  return reply;
}

// ARGUMENTS goes into the envelope unescaped, so it must be well-formed XML elements already.
inline HttpReply soapCall(int port, const std::string& path, const std::string& serviceType,
                          const std::string& action, const std::string& arguments) {
  const std::string body =
      "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\""
      " s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:" + action +
      " xmlns:u=\"" + serviceType + "\">" + arguments + "</u:" + action +
      "></s:Body></s:Envelope>";
  const std::string request = "POST " + path + " HTTP/1.1\r\nHost: " + kAddress + ":" +
                              std::to_string(port) +
                              "\r\nContent-Type: text/xml; charset=\"utf-8\"\r\nSOAPACTION: \"" +
                              serviceType + "#" + action + "\"\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  return httpRequest(port, request, 1 << 20, 5000);
}

}  // namespace ns_support
