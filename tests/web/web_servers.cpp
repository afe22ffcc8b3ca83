#include "web_servers.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>

#include "access_token_support.h"
#include "control/engine.h"
#include "control/switcher.h"
#include "core/access_token.h"
#include "core/failure_observer.h"
#include "core/host_identity.h"
#include "core/settings.h"
#include "media/media_sources.h"
#include "platform/paths.h"
#include "process_support.h"
#include "test_support.h"
#include "web/http_server.h"
#include "web/socket.h"

namespace web_test {

// Live until the process ends, like the server that drives them.
Switcher& testSwitcher() {
  static Engine engine(logOnlyFailureObserver());
  static Switcher switcher(engine, media());
  return switcher;
}

WebContext& testContext() {
  static LaunchCommands launches;
  static InterfaceFiles files;
  static WebContext context{testSwitcher(), launches, files};
  return context;
}

namespace {

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
  // An ofstream does not create missing folders, so they are made first.
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Live until the process ends, like the servers that read them.
test_support::TempDir& dataHome() {
  static test_support::TempDir home;
  return home;
}
test_support::TempDir& runtimeHome() {
  static test_support::TempDir home;
  return home;
}

// Guards recorded, which is written while a server handles a request and read by the tests.
std::mutex recordedMutex;
HttpRequest recorded;

void recordRequest(HttpRequest& request) {
  {
    std::lock_guard lock(recordedMutex);
    // Copied before the answer is filled in below, so tests see the request as the handler
    // received it.
    recorded = request;
  }
  if (request.path == "/extra") {
    request.answer = "body";
    request.contentType = "text/plain";
    request.extraHeader = "X-Test: 1";
  } else if (request.path == "/big") {
    request.answer.assign(4 << 20, 'b');
  } else if (request.path == "/realm") {
    request.answer = "no";
    request.authRealm = "Morvext area";
  }
}

}  // namespace

std::string dataFolder() { return dataHome().str() + "/Morvext/"; }

MediaSources& media() {
  static MediaSources* sources = [] {
    // Kept to the end of the program: the server's threads may still use it.
    return new MediaSources(logOnlyFailureObserver());
  }();
  return *sources;
}

int mainServerPort() {
  static const int port = [] {
    media();
    setenv("XDG_DATA_HOME", dataHome().str().c_str(), 1);
    // The token file, as the program writes it at start.
    setenv("XDG_RUNTIME_DIR", runtimeHome().str().c_str(), 1);
    std::filesystem::create_directory(runtimeHome().path() / "morvext");
    std::filesystem::permissions(runtimeHome().path() / "morvext",
                                 std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    if (!publishAccessToken()) std::abort();
    const std::filesystem::path data = dataFolderPath();
    const std::string page = "<p>HTTPSERVERADDRESS HTTPSERVERADDRESS WSSERVERADDRESS MORVEXTVERSION "
                             "[MORVEXTID] [MORVEXTMID]</p>";
    writeFile(data / "UI/index.html", page);
    writeFile(data / "UI/Photo.JPG", "JPG at HTTPSERVERADDRESS");
    writeFile(data / "UI/sub/page.html", "sub MORVEXTVERSION");
    for (const char* name : {"a.jpg", "a.png", "a.svg", "a.mpg", "a.ogg", "app.js", "app.js.map",
                             "style.css", "data.json"})
      writeFile(data / "UI/files" / name, std::string(name) + " HTTPSERVERADDRESS");
    writeFile(data / "secret.txt", "secret");
    writeFile(data / "Thumbs/123.png", std::string("\x89PNG\r\n\x1a\n\0\0thumb", 15));
    writeFile(data / "Thumbs/a/b", "nested");

    setHostIdentity("0123-abcd", {10, 0, 200, 1});
    // The server binds the port of the settings: a port free a moment ago
    // may have been taken meanwhile, and then another is tried.
    Settings settings;
    settings.websocketPort = 9123;
    for (int attempt = 0; attempt < 10; ++attempt) {
      settings.httpPort = test_support::freeLoopbackPort();
      setSettings(settings);
      static HttpServer server(testSwitcher());
      if (server.start()) return settings.httpPort;
    }
    std::abort();
  }();
  return port;
}

int recordingServerPort() {
  static const int port = [] {
    // Port 0 lets the system pick a free port, which port() reports below.
    auto server = std::make_shared<SocketServer>(0, 100, SocketServer::Blocking);
    // The detached thread outlives this lambda, so it holds its own shared_ptr to keep the server
    // alive.
    std::thread([server] { runHttpServer(*server, recordRequest); }).detach();
    return server->port();
  }();
  return port;
}

HttpRequest lastRecordedRequest() {
  std::lock_guard lock(recordedMutex);
  return recorded;
}

Reply parseReply(const std::string& bytes) {
  Reply reply;
  const std::size_t headEnd = bytes.find("\n\n");
  // Also taken for the empty text that get() passes when the exchange brings nothing; wellFormed
  // stays false.
  if (headEnd == std::string::npos) return reply;
  // The + 1 keeps the last header's line end, which the loop needs to find that line. For "A\nB:
  // c\n\nbody\n" headEnd is 6, the head is "A\nB: c\n" and the rest is "body\n".
  const std::string head = bytes.substr(0, headEnd + 1);
  std::size_t lineStart = 0;
  for (std::size_t lineEnd = head.find('\n'); lineEnd != std::string::npos;
       lineStart = lineEnd + 1, lineEnd = head.find('\n', lineStart)) {
    const std::string line = head.substr(lineStart, lineEnd - lineStart);
    if (lineStart == 0) {
      reply.statusLine = line;
      continue;
    }
    const std::size_t colon = line.find(": ");
    if (colon != std::string::npos) reply.headers[line.substr(0, colon)] = line.substr(colon + 2);
  }
  // The reply must carry Content-Length: a missing one reads as an empty string, on which stoul
  // throws.
  const std::size_t length = std::stoul(reply.headers["Content-Length"]);
  const std::string rest = bytes.substr(headEnd + 2);
  reply.body = rest.substr(0, length);
  // With a length of 4, "body\n" passes because it has 5 bytes and ends in a line feed. The size
  // is tested first, so back() is not called on an empty rest. A carriage return in the head fails
  // the check.
  reply.wellFormed = rest.size() == length + 1 && rest.back() == '\n' &&
                     head.find('\r') == std::string::npos;
  return reply;
}

std::string scriptToken() {
  mainServerPort();
  static const std::string token =
      test_support::readAccessToken(test_support::accessTokenFile(runtimeHome().path()));
  return token;
}

std::string scriptHeaders() { return test_support::scriptHeaders(scriptToken()); }

Reply getWith(const std::string& path, const std::string& headers) {
  return parseReply(
      test_support::exchange(mainServerPort(), "GET " + path + " HTTP/1.1\r\n" + headers + "\r\n")
          .value_or(""));
}

Reply get(const std::string& path) { return getWith(path, scriptHeaders()); }

}  // namespace web_test
