/*
 * Checks the main web server's answers for interface files, thumbnails, the redirect page and the
 * section documents: body, content type and cache policy. Requests go through web_test::get, and
 * the redirect tests first store an address in the browser of the test switcher, which the page
 * then reads. A path that leads to no file is still answered with 202 and the HTML type, so an
 * empty body and a missing Cache-Control are what tell it from a hit.
 */
#include "web/request_router.h"

#include <string>

#include <gtest/gtest.h>

#include "control/engine.h"
#include "control/switcher.h"
#include "core/settings.h"
#include "web_servers.h"

namespace {

using web_test::get;

constexpr const char* kHtml = "text/html; charset=ISO-8859-1";
constexpr const char* kNoCache = "Cache-Control: no-transform,public,max-age=0,s-maxage=0";
// Browsers may keep the file for 86400 s, one day, but shared caches only for 900 s, 15 minutes.
constexpr const char* kDay = "Cache-Control: no-transform,public,max-age=86400,s-maxage=900";

// The host and port that pages are expected to show for the server.
std::string address(int port) { return "10.0.200.1:" + std::to_string(port); }

// Pages have their placeholders filled in and must not be cached, while the other files keep the
// word HTTPSERVERADDRESS as it stands. Dot segments and double slashes are resolved before the
// lookup, so "/./sub//page.html" finds "/sub/page.html", but a path that climbs above the root
// finds nothing.
TEST(RequestRouter, ServesInterfaceFilesWithTypeAndCachePolicy) {
  const std::string http = address(web_test::mainServerPort());
  const struct {
    const char* path;
    std::string body;
    const char* type;
    const char* cache;  // null: no Cache-Control header
  } cases[] = {
      {"/index.html", "<p>" + http + " " + http + " 127.0.0.1:9123 0020102 [] [0123-abcd]</p>",
       kHtml, kNoCache},
      {"/sub/page.html", "sub 0020102", kHtml, kNoCache},
      {"/sub/../index.html",
       "<p>" + http + " " + http + " 127.0.0.1:9123 0020102 [] [0123-abcd]</p>", kHtml, kNoCache},
      {"/./sub//page.html", "sub 0020102", kHtml, kNoCache},
      // The suffix test is case-sensitive: ".JPG" is a page.
      {"/Photo.JPG", "JPG at " + http, kHtml, kNoCache},
      {"/files/a.jpg", "a.jpg HTTPSERVERADDRESS", "image/jpeg", kDay},
      {"/files/a.png", "a.png HTTPSERVERADDRESS", "image/png", kDay},
      {"/files/a.svg", "a.svg HTTPSERVERADDRESS", "image/svg+xml", kDay},
      {"/files/a.mpg", "a.mpg HTTPSERVERADDRESS", "video/mpg", kDay},
      {"/files/a.ogg", "a.ogg HTTPSERVERADDRESS", "video/ogg", kDay},
      {"/files/app.js", "app.js HTTPSERVERADDRESS", "text/javascript", kDay},
      {"/files/app.js.map", "app.js.map HTTPSERVERADDRESS", "text/javascript", kDay},
      {"/files/style.css", "style.css HTTPSERVERADDRESS", "text/css", kDay},
      {"/files/data.json", "data.json HTTPSERVERADDRESS", "application/json", kNoCache},
      // Not in the index: presets and an empty body.
      {"/", "", kHtml, nullptr},
      {"/Index.html", "", kHtml, nullptr},
      {"/files", "", kHtml, nullptr},
      {"/../secret.txt", "", kHtml, nullptr},
      {"/sub/../../secret.txt", "", kHtml, nullptr},
  };
  for (const auto& c : cases) {
    const web_test::Reply reply = get(c.path);
    EXPECT_TRUE(reply.wellFormed) << c.path;
    EXPECT_EQ(reply.statusLine, "HTTP/1.1 202 OK") << c.path;
    EXPECT_EQ(reply.body, c.body) << c.path;
    EXPECT_EQ(reply.headers.at("Content-Type"), c.type) << c.path;
    if (c.cache) {
      EXPECT_EQ(reply.headers.count("Cache-Control"), 1u) << c.path;
      // The constants hold the whole header line and the reply only the value, so the name is put
      // back in front before comparing.
      EXPECT_EQ(std::string("Cache-Control: ") + reply.headers.at("Cache-Control"), c.cache) << c.path;
    } else {
      EXPECT_EQ(reply.headers.count("Cache-Control"), 0u) << c.path;
    }
  }
}

TEST(RequestRouter, ServesOnlyPlainThumbnailNames) {
  const web_test::Reply thumb = get("/THUMB-123.png");
  // The length is given because the content has zero bytes, at which a plain C string would end: 8
  // bytes of PNG signature, 2 zeros and 5 letters make 15.
  EXPECT_EQ(thumb.body, std::string("\x89PNG\r\n\x1a\n\0\0thumb", 15));
  EXPECT_EQ(thumb.headers.at("Content-Type"), "image/png");
  EXPECT_EQ(thumb.headers.at("Cache-Control"), "no-transform,public,max-age=86400,s-maxage=900");
  // Never made, a folder, or names that leave the thumbnail folder (the
  // files exist): the presets.
  for (const char* path : {"/THUMB-999.png", "/THUMB-", "/THUMB-a", "/THUMB-../secret.txt",
                           "/THUMB-a/b", "/THUMB-a\\b", "/THUMB-.."}) {
    const web_test::Reply reply = get(path);
    EXPECT_TRUE(reply.wellFormed) << path;
    EXPECT_EQ(reply.body, "") << path;
    EXPECT_EQ(reply.headers.at("Content-Type"), kHtml) << path;
    EXPECT_EQ(reply.headers.count("Cache-Control"), 0u) << path;
  }
}

TEST(RequestRouter, RedirectPageEscapesTheAddressForItsScript) {
  web_test::testSwitcher().engine().browser().address().set("http://host/a\\b\"c</script>");
  const web_test::Reply reply = get("/webcontentredirect.html");
  EXPECT_EQ(reply.body,
            "<!DOCTYPE html><html><head><script>function newDoc() { window.location.assign("
            "\"http://host/a\\\\b\\\"c\\u003c/script>\""
            ") } </script></head><body onload = \"newDoc()\"></body></html>");
  EXPECT_EQ(reply.headers.at("Content-Type"), kHtml);
  EXPECT_EQ(std::string("Cache-Control: ") + reply.headers.at("Cache-Control"), kNoCache);
}

// Only web pages: an address without a scheme is a web address, any other
// scheme (and a control character) leads to the idle page instead.
TEST(RequestRouter, RedirectPageGoesOnlyToWebPages) {
  const std::string idle = currentSettings().vendorSite + "/ui.html";
  // White space round the address is trimmed, and the scheme is recognised in any case but kept as
  // typed. A scheme with no host after it, or an empty address, leads to the idle page.
  const struct {
    const char* stored;
    std::string target;
  } cases[] = {
      {"http://host/page", "http://host/page"},
      {" HTTPS://host/page?a=1\n", "HTTPS://host/page?a=1"},
      {"example.com/path", "http://example.com/path"},
      {"localhost:8080/x", idle},  // "localhost:" reads as a scheme, as in an address bar
      {"javascript:alert(document.cookie)", idle},
      {"JavaScript:alert(1)", idle},
      {"data:text/html,<script>alert(1)</script>", idle},
      {"file:///etc/passwd", idle},
      {"chrome://settings", idle},
      {"view-source:http://host/", idle},
      {"http://", idle},
      {"http://host/\x01x", idle},
      {"", idle},
  };
  for (const auto& c : cases) {
    web_test::testSwitcher().engine().browser().address().set(c.stored);
    const std::string body = get("/webcontentredirect.html").body;
    const std::string assign = "window.location.assign(\"";
    const std::size_t start = body.find(assign);
    // Stops here if the call is missing, since the offsets below would mean nothing.
    ASSERT_NE(start, std::string::npos) << body;
    const std::size_t end = body.find("\")", start);
    EXPECT_EQ(body.substr(start + assign.size(), end - start - assign.size()), c.target)
        << c.stored;
  }
  // The switcher outlives this test, so the last address is cleared for the tests that follow.
  web_test::testSwitcher().engine().browser().address().set("");
}

// Checks only the type and the cache policy of each section, not what the document says.
TEST(RequestRouter, SectionDocumentsAreJson) {
  for (const char* path :
       {"/home.json", "/movies.json", "/music.json", "/games.json", "/apps.json", "/tv.json"}) {
    const web_test::Reply reply = get(path);
    EXPECT_TRUE(reply.wellFormed) << path;
    EXPECT_EQ(reply.headers.at("Content-Type"), "application/json") << path;
    EXPECT_EQ(std::string("Cache-Control: ") + reply.headers.at("Cache-Control"), kNoCache) << path;
  }
}

}  // namespace
