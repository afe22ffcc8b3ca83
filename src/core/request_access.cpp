/*
 * Decides whether a request may go on, by cutting its Host and Origin texts into name and port and
 * comparing both with what this PC answers to. checkAccess runs the checks in turn and stops at
 * the first refusal, which refusalText puts into words. Nothing is kept here between calls:
 * settings, host name and interface addresses are read when a check needs them, so a change counts
 * from the next request on.
 */
#include "core/request_access.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstring>
#include <optional>

#include "core/access_token.h"
#include "core/settings.h"

namespace {

struct HostAndPort {
  std::string name;  // lower case, without a trailing dot; an IPv6 address without brackets
  // Points into the text given to splitHost, so it must not outlive that text; the name is a copy.
  std::string_view port;
};

std::string lowerCase(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// "[::1]:8080" gives "::1" and "8080", "LocalHost." gives "localhost" and no port. An empty name
// gives nothing, so callers may rely on a non-empty text after success.
std::optional<HostAndPort> splitHost(std::string_view text) {
  HostAndPort parts;
  std::string_view name;
  if (!text.empty() && text.front() == '[') {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    name = text.substr(1, close - 1);
    const std::string_view rest = text.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return std::nullopt;
      parts.port = rest.substr(1);
    }
  } else {
    const std::size_t colon = text.find(':');
    if (colon != std::string_view::npos && text.find(':', colon + 1) != std::string_view::npos) {
      return std::nullopt;  // an IPv6 address needs its brackets
    }
    name = text.substr(0, colon);
    if (colon != std::string_view::npos) parts.port = text.substr(colon + 1);
  }
  if (!name.empty() && name.back() == '.') name.remove_suffix(1);
  if (name.empty()) return std::nullopt;
  parts.name = lowerCase(name);
  return parts;
}

bool portIs(std::string_view text, int port) {
  // Five digits at most keep the value within 99999, so the sum below cannot overflow.
  if (text.empty() || text.size() > 5) return false;
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return value == port;
}

bool isOwnAddress(const std::string& name) {
  unsigned char wanted[16];
  int family = AF_INET;
  // Compares addresses as bytes, not as text, so another spelling of the same IPv6 address still
  // matches. A name that is no numeric address ends here without a look at the interfaces.
  if (inet_pton(AF_INET, name.c_str(), wanted) != 1) {
    family = AF_INET6;
    if (inet_pton(AF_INET6, name.c_str(), wanted) != 1) return false;
  }
  if (name == "127.0.0.1" || name == "::1") return true;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  bool found = false;
  for (const ifaddrs* entry = list; entry != nullptr && !found; entry = entry->ifa_next) {
    // An interface may have no address at all, and the casts below are right only for the family
    // tested here.
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != family) continue;
    if (family == AF_INET) {
      const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
      found = std::memcmp(&address->sin_addr, wanted, 4) == 0;
    } else {
      const auto* address = reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr);
      found = std::memcmp(&address->sin6_addr, wanted, 16) == 0;
    }
  }
  freeifaddrs(list);
  return found;
}

bool isAllowedName(const std::string& name) {
  // A local copy, because the views taken below point into it.
  const std::string allowed = currentSettings().allowedHosts;
  std::size_t start = 0;
  while (start < allowed.size()) {
    const std::size_t end = allowed.find_first_of(", \t", start);
    const std::string_view entry =
        std::string_view(allowed).substr(start, end == std::string::npos ? end : end - start);
    if (!entry.empty()) {
      // Entries go through the same split as the Host text, so case and a trailing dot do not
      // matter, an IPv6 entry needs brackets, and a port in an entry is ignored.
      if (const auto parts = splitHost(entry); parts && parts->name == name) return true;
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return false;
}

bool isOwnHostName(const std::string& name) {
  if (name == "localhost" || isAllowedName(name)) return true;
  // Zero-filled and one byte longer than the size passed on, so the name stays terminated even
  // when it is cut.
  char own[256] = {};
  if (gethostname(own, sizeof own - 1) == 0 && own[0] != '\0' && name == lowerCase(own)) {
    return true;
  }
  return isOwnAddress(name);
}

}  // namespace

bool isOwnHost(std::string_view host, int port) {
  const auto parts = splitHost(host);
  if (!parts) return false;
  // "name" and "name:" both leave the port empty; the last character tells them apart. The first
  // passes without a port check, the second fails in portIs.
  if (!parts->port.empty() || host.back() == ':') {
    if (!portIs(parts->port, port)) return false;
  }
  return isOwnHostName(parts->name);
}

bool isOwnOrigin(std::string_view origin, int httpPort) {
  constexpr std::string_view scheme = "http://";
  if (origin.substr(0, scheme.size()) != scheme) return false;
  const std::string_view host = origin.substr(scheme.size());
  if (host.find('/') != std::string_view::npos) return false;
  const auto parts = splitHost(host);
  if (!parts) return false;
  // Without a port the origin is on port 80.
  const bool onOurPort =
      parts->port.empty() && host.back() != ':' ? httpPort == 80 : portIs(parts->port, httpPort);
  return onOurPort && isOwnHostName(parts->name);
}

AccessRefusal checkAccess(const RequestOrigin& request, int serverPort, int httpPort,
                          bool needsToken) {
  if (!request.hasHost || !isOwnHost(request.host, serverPort)) return AccessRefusal::Host;
  if (request.hasOrigin && !isOwnOrigin(request.origin, httpPort)) return AccessRefusal::Origin;
  // Requests that need no token are done here; the fetch-site test below does not apply to them.
  if (!needsToken) return AccessRefusal::None;
  // A page of another port of this host is "same-site" and sends the cookie
  // along; its no-cors GET carries no Origin.
  if (request.hasFetchSite && request.fetchSite != "same-origin" && request.fetchSite != "none") {
    return AccessRefusal::Origin;
  }
  // Either the cookie or the header is enough.
  const bool carried = cookiesCarryAccessToken(request.cookies);
  const bool sent = accessTokenMatches(request.tokenHeader);
  return carried || sent ? AccessRefusal::None : AccessRefusal::Token;
}

std::string_view refusalText(AccessRefusal refusal) {
  switch (refusal) {
    case AccessRefusal::Host: return "FORBIDDEN: host";
    case AccessRefusal::Origin: return "FORBIDDEN: origin";
    case AccessRefusal::Token: return "FORBIDDEN: token";
    case AccessRefusal::None: break;
  }
  return "";
}
