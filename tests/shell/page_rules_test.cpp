/*
 * Checks the decisions the shell takes about its pages: what to show after a failed load, when to
 * go back to the start address after a crash, when to wait for the server and how much storage to
 * grant. These rules are plain functions of their arguments, so the tests need no browser. The
 * last test writes a console log to a temporary folder and compares it byte for byte.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "shell/console_log.h"
#include "shell/page_rules.h"
#include "test_support.h"

namespace {

TEST(PageRulesTest, AFailedLoadShowsTheErrorPageExceptForAbortsAndSpotify) {
  EXPECT_EQ(errorPageFor(-102, "net::ERR_CONNECTION_REFUSED", "http://127.0.0.1:9/x", "http://127.0.0.1:9/x"),
            "<html><body bgcolor=\"white\"><h2>Failed to load URL http://127.0.0.1:9/x with error "
            "net::ERR_CONNECTION_REFUSED (-102).</h2></body></html>");
  EXPECT_FALSE(errorPageFor(-3, "net::ERR_ABORTED", "http://a/file.zip", "http://a/"));
  EXPECT_FALSE(errorPageFor(-302, "net::ERR_UNKNOWN_URL_SCHEME", "spotify:track:1", "spotify:track:1"));
  // Neither the error code nor a spotify address as the third argument is enough for the
  // exception. The line above gets it with the spotify address in both the third and the fourth
  // argument.
  EXPECT_TRUE(errorPageFor(-302, "net::ERR_UNKNOWN_URL_SCHEME", "steam://run/1", "http://a/"));
  EXPECT_TRUE(errorPageFor(-302, "net::ERR_UNKNOWN_URL_SCHEME", "spotify:track:1", "http://a/"));
}

TEST(PageRulesTest, TheFailedAddressCannotAddMarkupToTheErrorPage) {
  const auto page = errorPageFor(-105, "net::ERR_NAME_NOT_RESOLVED",
                                 "http://x.invalid/?q=\"><script>alert(1)</script>&b=1", "");
  // The page is optional, so it must be known to exist before it is searched.
  ASSERT_TRUE(page);
  EXPECT_EQ(page->find("<script>"), std::string::npos);
  // The address must be escaped, not dropped: the quote, the angle brackets and the ampersand all
  // come back as entities.
  EXPECT_NE(page->find("?q=&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;&amp;b=1 with error"),
            std::string::npos);
}

TEST(PageRulesTest, OnlyACrashOutsideTheStartAddressLoadsItAgain) {
  const std::string start = "http://localhost:8080/index.html";
  struct Case {
    std::string startAddress;
    std::string frameUrl;
    bool reload;
  };
  const Case cases[] = {
      {start, "https://www.example.test/video", true},
      {start, "http://localhost:8080/index.html#movies", false},
      {start, "HTTP://LOCALHOST:8080/INDEX.HTML", false},  // compared in lower case
      {start, "http://localhost:8080/help.html", true},
      {start, "", false},
      {"chrome://crash", "https://www.example.test/", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(reloadStartAfterCrash(c.startAddress, c.frameUrl), c.reload) << c.frameUrl;
  }
}

TEST(PageRulesTest, ThePageWaitsForMorvextOnlyWhileItsOwnAddressRefuses) {
  const std::string start = "http://localhost:8080/index.html";
  // Code and address both decide. -102 counts at the start address, with or without a fragment,
  // but not elsewhere, and -105, a name that does not resolve, does not count even there.
  EXPECT_TRUE(morvextNotAnswering(-102, start, start));
  EXPECT_TRUE(morvextNotAnswering(-324, start, start + "#tv"));
  EXPECT_FALSE(morvextNotAnswering(-102, start, "http://127.0.0.1:9/"));
  EXPECT_FALSE(morvextNotAnswering(-105, start, start));
}

TEST(PageRulesTest, StorageQuotaUpTo20MiBIsGranted) {
  // 20 * 1024 * 1024 = 20,971,520 bytes, and the limit itself is still granted.
  EXPECT_TRUE(quotaGranted(20971520));
  EXPECT_FALSE(quotaGranted(20971521));
}

TEST(PageRulesTest, TwoConsoleMessagesAreTwoBlocks) {
  test_support::TempDir folder;
  ConsoleLog log(folder.str());
  EXPECT_TRUE(log.append("first", "http://a/page.html", 3));
  // \xc3\xa4 is one letter in UTF-8, and its two bytes must reach the file unchanged.
  EXPECT_TRUE(log.append("zweite Nachricht \xc3\xa4", "http://a/page.html", 12));
  std::ifstream file(log.path(), std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text,
            "Message: first\r\nSource: http://a/page.html\r\nLine: 3\r\n-----------------------\r\n"
            "Message: zweite Nachricht \xc3\xa4\r\nSource: http://a/page.html\r\nLine: 12\r\n"
            "-----------------------\r\n");
  // A log that cannot be opened is skipped.
  ConsoleLog nowhere(folder.str() + "/missing/folder");
  EXPECT_FALSE(nowhere.append("lost", "http://a/", 1));
}

}  // namespace
