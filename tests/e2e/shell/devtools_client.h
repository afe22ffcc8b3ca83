/*
 * Lists the browser's pages over HTTP and runs scripts in them over WebSocket. Each request opens
 * its own loopback connection and closes it before returning, so the port is the only state kept
 * and calls don't depend on each other. A test takes a target from the page list and hands it to
 * the evaluation, which needs the socket path found there. JSON is searched as text rather than
 * parsed, which relies on the flat objects and quoted values these answers hold.
 */
#pragma once
// What the tests ask the shell's browser through its DevTools server
// (QTWEBENGINE_REMOTE_DEBUGGING on 127.0.0.1): the pages with their address
// and title, and the value of a script run in a page, over a minimal
// WebSocket client.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "process_support.h"


namespace e2e_shell {

struct BrowserTarget {
  std::string url;
  std::string title;
  std::string socketPath;  // "/devtools/page/<id>"
};

// The text of a JSON string that starts at TEXT[AT] (just after its opening
// quote); surrogate pairs are not needed for these checks.
inline std::string jsonString(const std::string& text, std::size_t at) {
  // Stops at the first unescaped quote, or at the end of the text when there is none.
  std::string value;
  for (std::size_t i = at; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') break;
    if (c != '\\' || i + 1 >= text.size()) {
      value += c;
      continue;
    }
    const char escaped = text[++i];
    switch (escaped) {
      case 'n': value += '\n'; break;
      case 'r': value += '\r'; break;
      case 't': value += '\t'; break;
      case 'u':
        if (i + 4 < text.size()) {
          // The code point is written as UTF-8 in one, two or three bytes. For 00e9 the two-byte
          // case applies: 0xC0 | 3 gives C3 and 0x80 | 0x29 gives A9. Digits that are not
          // hexadecimal make stoul throw.
          const unsigned code = static_cast<unsigned>(std::stoul(text.substr(i + 1, 4), nullptr, 16));
          if (code < 0x80) {
            value += static_cast<char>(code);
          } else if (code < 0x800) {
            value += static_cast<char>(0xC0 | (code >> 6));
            value += static_cast<char>(0x80 | (code & 0x3F));
          } else {
            value += static_cast<char>(0xE0 | (code >> 12));
            value += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            value += static_cast<char>(0x80 | (code & 0x3F));
          }
          // Leaves i on the last hex digit; the loop's own step then moves past it.
          i += 4;
        }
        break;
      default: value += escaped;
    }
  }
  return value;
}

// Finds the quoted name, the colon after it and the quote that opens the value. In {"type":"page"}
// these are at 1, 7 and 8, so the value is read from 9. The field must hold a string. A missing
// field and an empty one both give "".
inline std::string jsonField(const std::string& object, const std::string& name) {
  const std::string key = "\"" + name + "\"";
  auto at = object.find(key);
  if (at == std::string::npos) return "";
  at = object.find('"', object.find(':', at + key.size()) + 1);
  return at == std::string::npos ? "" : jsonString(object, at + 1);
}

// The reverse of jsonString for quotes, backslashes and newlines; other characters go out as they
// are.
inline std::string jsonQuoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

class DevTools {
 public:
  explicit DevTools(int port) : port_(port) {}
  int port() const { return port_; }

  std::vector<BrowserTarget> pages() const {
    std::vector<BrowserTarget> targets;
    const auto answer = get("/json/list");
    // A server that can't be reached gives an empty list, the same as one without pages, so a
    // caller can simply poll.
    if (!answer) return targets;
    std::size_t at = 0;
    while ((at = answer->find('{', at)) != std::string::npos) {
      const std::size_t end = answer->find('}', at);
      const std::string object = answer->substr(at, end - at);
      // Goes on from the closing brace. Without one, end is npos and the next find ends the loop.
      at = end;
      if (jsonField(object, "type") != "page") continue;
      BrowserTarget target;
      target.url = jsonField(object, "url");
      target.title = jsonField(object, "title");
      const std::string socketUrl = jsonField(object, "webSocketDebuggerUrl");
      const auto path = socketUrl.find("/devtools/");
      // Keeps only the path, which the handshake puts in its request line. The path stays empty
      // when the target offers no socket address.
      if (path != std::string::npos) target.socketPath = socketUrl.substr(path);
      targets.push_back(target);
    }
    return targets;
  }

  // The page whose address begins with PREFIX (the first one), if any.
  std::optional<BrowserTarget> pageAt(const std::string& prefix) const {
    for (const auto& target : pages()) {
      // An address shorter than the prefix compares unequal, so it needs no length check.
      if (target.url.compare(0, prefix.size(), prefix) == 0) return target;
    }
    return std::nullopt;
  }

  // Runs EXPRESSION in the page and returns String(its value); no value
  // when the page could not be reached or the script failed.
  std::optional<std::string> evaluate(const BrowserTarget& target, const std::string& expression) const {
    const int fd = connectToServer();
    if (fd < 0) return std::nullopt;
    std::optional<std::string> result;
    if (handshake(fd, target.socketPath)) {
      const std::string request =
          "{\"id\":1,\"method\":\"Runtime.evaluate\",\"params\":{\"expression\":" +
          jsonQuoted("String(" + expression + ")") + ",\"returnByValue\":true,\"userGesture\":true}}";
      if (sendText(fd, request)) {
        // Ends without a result when the connection closes or a read fails.
        while (auto message = receiveText(fd)) {
          if (message->find("\"id\":1") == std::string::npos) continue;  // an event
          const auto value = message->find("\"value\":\"");
          if (value != std::string::npos && message->find("exceptionDetails") == std::string::npos) {
            // 9 is the length of "value":" with its quotes, so reading starts at the first
            // character of the value.
            result = jsonString(*message, value + 9);
          }
          break;
        }
      }
    }
    close(fd);
    return result;
  }

 private:
  // The body of a GET; the server keeps connections open, so the body ends
  // by its length.
  std::optional<std::string> get(const std::string& path) const {
    const int fd = connectToServer();
    if (fd < 0) return std::nullopt;
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    std::optional<std::string> body;
    std::string head;
    char c = 0;
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) > 0) {
      // Reads byte by byte so that nothing of the body is taken along with the head; the 4096
      // limit ends the loop if no blank line comes.
      while (head.find("\r\n\r\n") == std::string::npos && head.size() < 4096 && readExactly(fd, &c, 1)) {
        head += c;
      }
      const auto length = head.find("Content-Length:");
      if (length != std::string::npos) {
        // 15 is the length of the header name with its colon; stoul skips the space after it.
        std::string text(std::stoul(head.substr(length + 15)), '\0');
        if (readExactly(fd, text.data(), text.size())) body = text;
      }
    }
    close(fd);
    return body;
  }

  int connectToServer() const { return test_support::connectToLoopback(port_); }

  // recv may hand over less than asked, so it repeats until size bytes are in. A closed connection
  // counts as failure, even partway.
  static bool readExactly(int fd, void* data, std::size_t size) {
    auto* bytes = static_cast<uint8_t*>(data);
    while (size > 0) {
      const ssize_t got = recv(fd, bytes, size, 0);
      if (got <= 0) return false;
      bytes += got;
      size -= static_cast<std::size_t>(got);
    }
    return true;
  }

  bool handshake(int fd, const std::string& path) const {
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                                "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                                "Sec-WebSocket-Version: 13\r\n\r\n";
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) < 0) return false;
    std::string head;
    char c = 0;
    // Byte by byte again: a frame sent right after the head must stay in the socket for
    // receiveText.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 4096) {
      if (!readExactly(fd, &c, 1)) return false;
      head += c;
    }
    return head.find(" 101 ") != std::string::npos;
  }

  static bool sendText(int fd, const std::string& text) {
    // 0x81 marks a text frame that is the whole message.
    std::vector<uint8_t> frame{0x81};
    const std::size_t size = text.size();
    if (size < 126) {
      frame.push_back(static_cast<uint8_t>(0x80 | size));
    } else {
      // 126 in the length field announces a 16-bit length, high byte first: 300 goes out as FE 01
      // 2C. Two bytes reach up to 65535.
      frame.push_back(0x80 | 126);
      frame.push_back(static_cast<uint8_t>(size >> 8));
      frame.push_back(static_cast<uint8_t>(size));
    }
    // WebSocket clients must mask what they send. The mask travels in the frame, so a constant one
    // serves.
    const uint8_t mask[4] = {0x12, 0x34, 0x56, 0x78};
    frame.insert(frame.end(), mask, mask + 4);
    for (std::size_t i = 0; i < size; ++i) frame.push_back(static_cast<uint8_t>(text[i]) ^ mask[i % 4]);
    return send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(frame.size());
  }

  static std::optional<std::string> receiveText(int fd) {
    uint8_t head[2];
    if (!readExactly(fd, head, 2)) return std::nullopt;
    // The low seven bits are the length itself, or 126 or 127 for a length in the next two or
    // eight bytes. Frames from a server carry no mask, so the payload follows directly.
    uint64_t size = head[1] & 0x7f;
    if (size == 126 || size == 127) {
      uint8_t extended[8];
      const std::size_t bytes = size == 126 ? 2 : 8;
      if (!readExactly(fd, extended, bytes)) return std::nullopt;
      size = 0;
      for (std::size_t i = 0; i < bytes; ++i) size = (size << 8) | extended[i];
    }
    std::string payload(size, '\0');
    if (size > 0 && !readExactly(fd, payload.data(), size)) return std::nullopt;
    // An empty frame gives an empty string, not nullopt, so the loop in evaluate reads on.
    return payload;
  }

  int port_;
};

}  // namespace e2e_shell
