// Who gets in: the access checks at the HTTP level, case by case.
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "core/settings.h"
#include "platform/host.h"
#include "web/request_guard.h"
#include "web_servers.h"

namespace {

using web_test::getWith;
using web_test::scriptToken;

// A read-only command: its answer shows that the command API ran.
const std::string kCommand =
    "/API/" + std::string("Y21kPWdldFJlY29yZGluZ3NMaXN0");  // cmd=getRecordingsList

// gethostname may leave a name that it cuts without a terminator, so the buffer is zeroed and its
// last byte is kept out of the call.
std::string ownHostName() {
  char name[256] = {};
  gethostname(name, sizeof name - 1);
  return name;
}

// Walks a table of requests that differ in path and headers, and checks for each one the status,
// the body and whether the token cookie is set. The command and the access check need the token,
// while a page is served without it; a foreign host or origin is refused for pages as well.
TEST(RequestGuard, OnlyOurOwnPagesAndScriptsDriveTheCommandApi) {
  const std::string port = std::to_string(web_test::mainServerPort());
  const std::string token = scriptToken();
  // Another cookie comes first, so the token has to be found by name within the header, not just
  // at its start.
  const std::string cookie = "Cookie: theme=dark; morvext_token=" + token + "\r\n";
  const std::string header = "X-Morvext-Token: " + token + "\r\n";
  // As long as the real token, so it is refused for its content and not for its length.
  const std::string wrong(token.size(), '0');
  Settings settings = currentSettings();
  // The capitals and the space after the comma are deliberate: the case further down sends
  // "media.local" and has to match the second entry.
  settings.allowedHosts = "tv.example.lan, Media.Local";
  setSettings(settings);

  const struct {
    const char* what;
    std::string path;
    std::string headers;
    const char* refusal;  // null: let in
  } cases[] = {
      {"no token", kCommand, "Host: 127.0.0.1\r\n", "token"},
      {"a wrong token header", kCommand, "Host: 127.0.0.1\r\nX-Morvext-Token: " + wrong + "\r\n",
       "token"},
      {"a wrong token cookie", kCommand,
       "Host: 127.0.0.1\r\nCookie: morvext_token=" + wrong + "\r\n", "token"},
      {"a token cut short", kCommand,
       "Host: 127.0.0.1\r\nX-Morvext-Token: " + token.substr(1) + "\r\n", "token"},
      {"the token as a cookie", kCommand, "Host: 127.0.0.1\r\n" + cookie, nullptr},
      {"the token as a header", kCommand, "Host: 127.0.0.1\r\n" + header, nullptr},
      {"header names in any case", kCommand,
       "host: 127.0.0.1\r\nx-MORVEXT-token: " + token + "\r\n", nullptr},
      {"no Host", kCommand, cookie, "host"},
      {"a foreign Host", kCommand, "Host: evil.example\r\n" + header, "host"},
      {"a rebinding Host with the right cookie", kCommand,
       "Host: evil.example:" + port + "\r\n" + cookie, "host"},
      {"two Hosts", kCommand, "Host: 127.0.0.1\r\nHost: evil.example\r\n" + header, "host"},
      {"our address on another port", kCommand, "Host: 127.0.0.1:1\r\n" + header, "host"},
      {"our address on our port", kCommand, "Host: 127.0.0.1:" + port + "\r\n" + header, nullptr},
      {"localhost", kCommand, "Host: LOCALHOST.:" + port + "\r\n" + header, nullptr},
      {"IPv6 loopback", kCommand, "Host: [::1]:" + port + "\r\n" + header, nullptr},
      {"IPv6 without brackets", kCommand, "Host: ::1\r\n" + header, "host"},
      {"our host name", kCommand, "Host: " + ownHostName() + "\r\n" + header, nullptr},
      {"an allowed_hosts name", kCommand, "Host: media.local:" + port + "\r\n" + header, nullptr},
      {"a name that only ends like one", kCommand, "Host: evilmedia.local\r\n" + header, "host"},
      {"a foreign Origin", kCommand, "Host: 127.0.0.1\r\nOrigin: http://evil.example\r\n" + cookie,
       "origin"},
      {"our host's other port as Origin", kCommand,
       "Host: 127.0.0.1\r\nOrigin: http://127.0.0.1:5555\r\n" + cookie, "origin"},
      {"an opaque Origin", kCommand, "Host: 127.0.0.1\r\nOrigin: null\r\n" + cookie, "origin"},
      {"our own Origin", kCommand,
       "Host: 127.0.0.1\r\nOrigin: http://localhost:" + port + "\r\n" + cookie, nullptr},
      {"a same-site page of another port", kCommand,
       "Host: 127.0.0.1\r\nSec-Fetch-Site: same-site\r\n" + cookie, "origin"},
      {"a cross-site page", kCommand, "Host: 127.0.0.1\r\nSec-Fetch-Site: cross-site\r\n" + cookie,
       "origin"},
      {"our own page", kCommand, "Host: 127.0.0.1\r\nSec-Fetch-Site: same-origin\r\n" + cookie,
       nullptr},
      {"the access check without the token", std::string(kAccessCheckPath), "Host: 127.0.0.1\r\n",
       "token"},
      {"the access check with it", std::string(kAccessCheckPath), "Host: 127.0.0.1\r\n" + cookie,
       nullptr},
      {"a page without the token", "/index.html", "Host: 127.0.0.1\r\n", nullptr},
      {"a page for a foreign Host", "/index.html", "Host: evil.example\r\n", "host"},
      {"a page for a foreign Origin", "/index.html",
       "Host: 127.0.0.1\r\nOrigin: http://evil.example\r\n", "origin"},
  };
  for (const auto& c : cases) {
    const web_test::Reply reply = getWith(c.path, c.headers);
    EXPECT_TRUE(reply.wellFormed) << c.what;
    // A refusal names the check that failed, "host", "origin" or "token", after the word
    // FORBIDDEN, so a request turned away for the wrong reason fails the test too.
    if (c.refusal) {
      EXPECT_EQ(reply.statusLine, "HTTP/1.1 403 Forbidden") << c.what;
      EXPECT_EQ(reply.body, std::string("FORBIDDEN: ") + c.refusal) << c.what;
    } else {
      EXPECT_EQ(reply.statusLine, "HTTP/1.1 202 OK") << c.what;
      EXPECT_NE(reply.body, "") << c.what;
      EXPECT_EQ(reply.body.find("FORBIDDEN"), std::string::npos) << c.what;
    }
    // Our own host always gets the cookie (a page whose cookie is old
    // reloads and goes on); a foreign one never.
    const bool ownHost = c.refusal == nullptr || std::string(c.refusal) == "token";
    EXPECT_EQ(reply.headers.count("Set-Cookie"), ownHost ? 1u : 0u) << c.what;
    if (ownHost) {
      // HttpOnly keeps the token from page scripts, and SameSite=Strict keeps browsers from
      // sending it with requests that come from other sites.
      EXPECT_EQ(reply.headers.at("Set-Cookie"),
                "morvext_token=" + token + "; SameSite=Strict; Path=/; HttpOnly")
          << c.what;
    }
  }
  // Emptied before the next check, so the interface address has to be accepted without any help
  // from the list.
  settings.allowedHosts.clear();
  setSettings(settings);

  // An address of one of the PC's interfaces, when it has one beside loopback.
  if (const auto address = platform::localIPv4Address()) {
    const std::string host = std::to_string((*address)[0]) + "." + std::to_string((*address)[1]) +
                             "." + std::to_string((*address)[2]) + "." +
                             std::to_string((*address)[3]);
    EXPECT_EQ(getWith(kCommand, "Host: " + host + ":" + port + "\r\n" + header).statusLine,
              "HTTP/1.1 202 OK")
        << host;
  }
}

TEST(RequestGuard, ThePageNamesTheHostItWasAskedForAsTheWebSocketAddress) {
  const std::string port = std::to_string(web_test::mainServerPort());
  // The host is taken from the request, but its port is replaced by 9123. IPv6 keeps its brackets,
  // without which the port could not be told from the address.
  for (const std::string host : {"localhost", "[::1]"}) {
    const web_test::Reply reply = getWith("/index.html", "Host: " + host + ":" + port + "\r\n");
    // The spaces on both sides make sure that the whole address matches and not the end of a
    // longer one.
    EXPECT_NE(reply.body.find(" " + host + ":9123 "), std::string::npos) << reply.body;
  }
}

}  // namespace
