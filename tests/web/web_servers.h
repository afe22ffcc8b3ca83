#pragma once
// The servers the web tests talk to over 127.0.0.1, started once per test
// process, and a reader for the responses they send.
#include <map>
#include <string>

#include "web/http_request.h"

class MediaSources;
class Switcher;
struct WebContext;

namespace web_test {

// The switcher (over an engine of its own) the real server drives.
Switcher& testSwitcher();
// A request context over that switcher, with launch commands of its own (not
// the server's), for tests that run commands without a request.
WebContext& testContext();

// The real server (HttpServer) over a data folder holding a small
// interface folder and thumbnails; host identity 10.0.200.1, machine id
// "0123-abcd", WebSocket port 9123.
int mainServerPort();
// The media sources the commands drive, built once and handed to the channels.
MediaSources& media();
std::string dataFolder();

// A server that runs the connection procedure with a handler that records
// each request. Paths "/extra" and "/realm" get a body, a content type and an
// extra header or a realm; "/big" a body of 4 MiB.
int recordingServerPort();
HttpRequest lastRecordedRequest();

struct Reply {
  std::string statusLine;
  std::map<std::string, std::string> headers;
  std::string body;
  bool wellFormed = false;  // one blank line, Content-Length bytes, then one "\n"
};
Reply parseReply(const std::string& bytes);

// The access token the main server's run wrote to its token file, and the
// header lines a script sends with it (an own Host and the token).
std::string scriptToken();
std::string scriptHeaders();

// A GET of PATH from the main server as a script sends it, parsed.
Reply get(const std::string& path);
// The same with HEADERS (header lines, each ending in CR LF) instead.
Reply getWith(const std::string& path, const std::string& headers);

}  // namespace web_test
