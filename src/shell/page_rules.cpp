/*
 * Decides from error codes and address text what the browser handlers do after a failed load, a
 * renderer's end or a quota request. The functions keep no state between calls. For a failed load,
 * morvextNotAnswering is asked first, and errorPageFor only once waiting is ruled out or has run
 * too long.
 */
#include "shell/page_rules.h"

#include <algorithm>
#include <cctype>

namespace {

bool beginsWith(const std::string& text, const std::string& prefix) {
  // compare() stops at the end of a shorter text, so "spot" does not begin with "spotify:" and
  // needs no length check. An empty prefix matches any text.
  return text.compare(0, prefix.size(), prefix) == 0;
}

std::string lowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string escapedHtml(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      // Each input character is looked at once, so the ampersand of an inserted entity is not
      // escaped again.
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> errorPageFor(int errorCode, const std::string& errorText,
                                        const std::string& failedUrl, const std::string& frameUrl) {
  if (errorCode == kErrorAborted) return std::nullopt;
  if (errorCode == kErrorUnknownScheme && beginsWith(frameUrl, "spotify:")) return std::nullopt;
  return "<html><body bgcolor=\"white\"><h2>Failed to load URL " + escapedHtml(failedUrl) +
         " with error " + escapedHtml(errorText) + " (" + std::to_string(errorCode) +
         ").</h2></body></html>";
}

bool reloadStartAfterCrash(const std::string& startAddress, const std::string& frameUrl) {
  const std::string address = lowerCase(frameUrl);
  return startAddress != "chrome://crash" && !address.empty() && !beginsWith(address, startAddress);
}

bool morvextNotAnswering(int errorCode, const std::string& startAddress,
                         const std::string& failedUrl) {
  constexpr int kConnectionClosed = -100;
  constexpr int kConnectionReset = -101;
  constexpr int kConnectionRefused = -102;
  constexpr int kEmptyResponse = -324;
  const bool connectionFailed = errorCode == kConnectionClosed || errorCode == kConnectionReset ||
                                errorCode == kConnectionRefused || errorCode == kEmptyResponse;
  return connectionFailed && beginsWith(failedUrl, startAddress);
}

std::string startingPage() {
  return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Morvext</title><style>"
         "html,body{height:100%;margin:0}"
         "body{display:flex;align-items:center;justify-content:center;background:#10141c;"
         "color:#dfe6f2;font:24px Verdana,DejaVu Sans,sans-serif}"
         "p{opacity:.85}</style></head><body><p>Morvext is starting\u2026</p></body></html>";
}

// The limit itself is still granted: 20971520 passes, 20971521 does not.
bool quotaGranted(long long size) { return size <= kMaxStorageQuota; }
