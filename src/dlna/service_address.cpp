/*
 * Cuts the host out of an http or https address and compares two addresses by it. The results are
 * views into the caller's text, so that text must outlive them.
 */
#include "dlna/service_address.h"

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Only the text is lowered, so the prefix must be given in lower case.
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (lower(text[i]) != prefix[i]) return false;
  }
  return true;
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::string_view addressHost(std::string_view address) {
  std::size_t start = 0;
  if (startsWithIgnoringCase(address, "http://")) {
    start = 7;
  } else if (startsWithIgnoringCase(address, "https://")) {
    start = 8;
  } else {
    return {};
  }
  std::string_view authority = address.substr(start);
  // Cutting here first keeps an "@" in a path or query from being taken for user information.
  authority = authority.substr(0, authority.find_first_of("/?#\\"));
  // User information ends at the last "@" of the authority.
  const std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos) authority.remove_prefix(at + 1);
  // Handled before the port, since an IPv6 host has colons itself: "[::1]:8080" gives "[::1]".
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t close = authority.find(']');
    return close == std::string_view::npos ? std::string_view{} : authority.substr(0, close + 1);
  }
  return authority.substr(0, authority.find(':'));
}

bool onDescriptionHost(std::string_view address, std::string_view descriptionAddress) {
  const std::string_view host = addressHost(address);
  // The empty check keeps two unreadable addresses from matching each other. Scheme and port are
  // not compared.
  return !host.empty() && equalIgnoringCase(host, addressHost(descriptionAddress));
}
