/*
 * Keeps one address behind a mutex, shared by whoever sets and reads it, and separately turns
 * typed text into an http or https address. The text is trimmed, checked for control characters,
 * given a scheme if it has none, and then accepted or refused.
 */
#include "control/web_content_address.h"

#include <cctype>
#include <mutex>
#include <string_view>

#include "core/log.h"
#include "core/settings.h"

namespace {

constexpr std::size_t kMaxWebContentAddress = 2047;

}  // namespace

void WebContentAddress::set(const std::string& url) {
  if (url.size() > kMaxWebContentAddress)
    writeLogNumber("Web content address cut to 2047 characters; its length was ",
                   static_cast<long long>(url.size()));
  std::lock_guard lock(mutex_);
  address_ = url.substr(0, kMaxWebContentAddress);
}

std::string WebContentAddress::get() const {
  std::lock_guard lock(mutex_);
  return address_;
}

namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// "[a-z][a-z0-9+.-]*:" at the start, as an address's scheme is written.
bool startsWithScheme(std::string_view text) {
  if (text.empty() || !std::isalpha(static_cast<unsigned char>(text.front()))) return false;
  for (const char c : text.substr(1)) {
    if (c == ':') return true;
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '.' && c != '-')
      return false;
  }
  return false;
}

// PREFIX must be in lower case, since only TEXT is lowered.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> webPageAddress(const std::string& address) {
  std::string_view text = address;
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  for (const char c : text) {
    // Without the cast, bytes of 0x80 and above would be negative where char is signed, and UTF-8
    // text would be refused as control characters.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
  }
  std::string page = startsWithScheme(text) ? std::string(text) : "http://" + std::string(text);
  for (const std::string_view scheme : {"http://", "https://"}) {
    if (startsWithNoCase(page, scheme) && page.size() > scheme.size()) return page;
  }
  return std::nullopt;
}

std::string idlePageAddress() { return currentSettings().vendorSite + "/ui.html"; }
