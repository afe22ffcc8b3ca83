/*
 * Sends a command over loopback HTTP and returns the parsed reply, gathers message boxes, and
 * supplies the Dlna whose renderer list a test sets. The raw bytes of an exchange pass from
 * command() to parseReply. A MessageBoxes has to exist before the command whose boxes are wanted,
 * because its constructor installs the sink. Setting a renderer list goes through dlna(), so the
 * first such call also attaches the instance to the test engine.
 */
#include "command_support.h"

#include "control/engine.h"
#include "control/switcher.h"
#include "core/failure_observer.h"
#include "stream/live_streams.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/dialogs.h"

namespace web_test {

std::string base64Encode(const std::string& bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  std::size_t i = 0;
  // Three bytes form 24 bits, cut from the top into four 6-bit indexes: "Man" gives 19, 22, 5, 46,
  // so "TWFu".
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                       static_cast<unsigned char>(bytes[i + 1]) << 8 |
                       static_cast<unsigned char>(bytes[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6) text += kAlphabet[(v >> shift) & 63];
  }
  // One or two bytes left over are padded to four characters: "M" becomes "TQ==", "Ma" becomes
  // "TWE=".
  if (i < bytes.size()) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    text += kAlphabet[(v >> 18) & 63];
    text += kAlphabet[(v >> 12) & 63];
    text += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
    text += '=';
  }
  return text;
}

// Commands start child processes whose end signal can interrupt a waiting
// receive here; the exchange goes on after such an interruption.
Reply command(const std::string& commandText) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  // Bounds each receive to ten seconds, not the whole exchange.
  timeval timeout{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(mainServerPort()));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    const std::string request =
        "GET /API/" + base64Encode(commandText) + " HTTP/1.1\r\n" + scriptHeaders() + "\r\n";
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    char buffer[4096];
    for (;;) {
      const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
      if (got < 0 && errno == EINTR) continue;
      // Zero is the server's close, which ends the answer; a timeout also stops here and leaves
      // what has arrived to be parsed.
      if (got <= 0) break;
      answer.append(buffer, static_cast<std::size_t>(got));
    }
  }
  close(fd);
  return parseReply(answer);
}

MessageBoxes::MessageBoxes() {
  platform::setMessageBoxSink([this](const std::string& line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(line);
  });
}

// The sink captured this object, so it must be gone before the members are.
MessageBoxes::~MessageBoxes() { platform::setMessageBoxSink(nullptr); }

std::vector<std::string> MessageBoxes::take() {
  std::lock_guard lock(mutex_);
  // Empties the list under the lock, so each box is returned once.
  return std::exchange(lines_, {});
}

namespace {

class NoLiveStreams final : public LiveStreams {
 public:
  LiveStreamRing* ring(int) override { return nullptr; }
  void readerJoined(int) override {}
  void readerLeft(int) override {}
  void realRead(int) override {}
  void readWasAProbe(int) override {}
};

}  // namespace

Dlna& dlna() {
  // Kept to the end of the program, as the engine it is attached to is: an
  // engine ending at exit must not reach a DLNA that ended before it.
  static Dlna* instance = [] {
    // Runs once, on the first call.
    auto* made = new Dlna(*new NoLiveStreams, logOnlyFailureObserver());
    testSwitcher().engine().attachDlna(made);
    return made;
  }();
  return *instance;
}

void listRenderers(const RendererList& list) { dlna().listRenderers(list); }

void showRenderers(const std::vector<RendererListEntry>& entries) {
  dlna().listRenderers(entries);
}

}  // namespace web_test
