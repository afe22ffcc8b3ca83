#pragma once
#include <mutex>
#include <optional>
#include <string>

// The address the web channel shows: the redirect page of the HTTP server
// sends the browser there. At most 2047 characters are kept. The engine
// holds the one of its off-screen browser.
class WebContentAddress {
 public:
  void set(const std::string& url);
  std::string get() const;

 private:
  mutable std::mutex mutex_;
  std::string address_;
};

// ADDRESS as a page the browser may be sent to: blanks around it dropped,
// and without a scheme taken as a web address ("http://" put before it, as
// an address bar does). No value for an empty address, a control character
// or any scheme other than http and https: javascript:, data: or file:
// would run in, or read from, the place of the page that leads there. The
// user's browser's landing page (ui/landing.html) follows the same rule.
std::optional<std::string> webPageAddress(const std::string& address);

// The page shown when nothing plays: the vendor site's "/ui.html".
std::string idlePageAddress();
