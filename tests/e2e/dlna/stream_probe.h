#pragma once
// Looking at the live stream from outside the program: requests made with
// the curl program, and the TCP connections the namespace holds.
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "peer_process.h"

namespace e2e_dlna {

inline std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct CurlAnswer {
  int status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? "" : it->second;
  }
};

// Requests URL with curl and OPTIONS for at most one second (the stream
// never ends by itself) and returns the headers and the body received.
inline CurlAnswer curlRequest(const std::string& url, const std::vector<std::string>& options,
                              const std::string& folder) {
  const std::string headerPath = folder + "/curl-headers.txt";
  const std::string bodyPath = folder + "/curl-body.bin";
  std::filesystem::remove(headerPath);
  std::filesystem::remove(bodyPath);
  std::vector<std::string> args = {"curl", "-s", "--max-time", "1", "-D", headerPath, "-o",
                                   bodyPath};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back(url);
  runToEnd(args, folder + "/curl.out", std::chrono::seconds(10));

  CurlAnswer answer;
  answer.body = fileText(bodyPath);
  std::istringstream lines(fileText(headerPath));
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("HTTP/", 0) == 0 && line.size() >= 12) {
      answer.status = std::stoi(line.substr(9, 3));
      answer.headers.clear();
      continue;
    }
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    answer.headers[name] = value;
  }
  return answer;
}

struct TcpSocket {
  int localPort = 0;
  int remotePort = 0;
  std::string state;  // as /proc/net/tcp writes it: "01" established, "08" close-wait
  unsigned long inode = 0;
};

inline std::vector<TcpSocket> tcpSockets() {
  std::vector<TcpSocket> sockets;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::istringstream lines(fileText(table));
    std::string line;
    std::getline(lines, line);  // column titles
    while (std::getline(lines, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
      TcpSocket socket;
      fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
          timeout >> socket.inode;
      const auto localColon = local.rfind(':');
      const auto remoteColon = remote.rfind(':');
      if (localColon == std::string::npos || remoteColon == std::string::npos) continue;
      socket.localPort = std::stoi(local.substr(localColon + 1), nullptr, 16);
      socket.remotePort = std::stoi(remote.substr(remoteColon + 1), nullptr, 16);
      socket.state = state;
      sockets.push_back(socket);
    }
  }
  return sockets;
}

inline std::set<unsigned long> socketInodesOf(pid_t pid) {
  std::set<unsigned long> inodes;
  std::error_code error;
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    if (target.rfind("socket:[", 0) == 0) inodes.insert(std::stoul(target.substr(8)));
  }
  return inodes;
}

// The local ports of PID's established connections to PORT.
inline std::set<int> clientPortsOf(pid_t pid, int port) {
  const std::set<unsigned long> own = socketInodesOf(pid);
  std::set<int> ports;
  for (const TcpSocket& socket : tcpSockets()) {
    if (socket.remotePort == port && socket.state == "01" && own.contains(socket.inode))
      ports.insert(socket.localPort);
  }
  return ports;
}

// Whether the server on PORT still holds open a connection from one of
// PEERPORTS: established, or closed by the peer but not yet by the server.
inline bool serverHoldsConnectionFrom(int port, const std::set<int>& peerPorts) {
  for (const TcpSocket& socket : tcpSockets()) {
    if (socket.localPort == port && (socket.state == "01" || socket.state == "08") &&
        peerPorts.contains(socket.remotePort))
      return true;
  }
  return false;
}

}  // namespace e2e_dlna
