#pragma once
#include <string>
#include <string_view>

// Who may drive Morvext: a request must name one of this PC's own hosts (its
// interface addresses, its host name, localhost, 127.0.0.1, [::1] and the
// names of the "allowed_hosts" setting), so a page on a name of its own (DNS
// rebinding) gets nothing; a request from a page (Origin) must come from one
// of those hosts on the HTTP port; and a request that changes something
// must carry the run's access token.

// What a request says about where it comes from; empty when not sent.
struct RequestOrigin {
  std::string_view host;         // Host
  std::string_view origin;       // Origin
  std::string_view cookies;      // Cookie
  std::string_view tokenHeader;  // X-Morvext-Token
  std::string_view fetchSite;    // Sec-Fetch-Site
  bool hasHost = false;
  bool hasOrigin = false;
  bool hasFetchSite = false;
};

enum class AccessRefusal { None, Host, Origin, Token };

// Whether HOST ("name", "name:port", "[v6]", "[v6]:port") is one of ours; a
// port, when given, must be PORT.
bool isOwnHost(std::string_view host, int port);

// Whether ORIGIN is "http://" + one of our hosts, on HTTPPORT.
bool isOwnOrigin(std::string_view origin, int httpPort);

// The checks in order: Host (for SERVERPORT), Origin (pages of our HTTP
// port), and for NEEDSTOKEN the token (cookie or header) and, when the
// browser says where the request comes from, that it comes from our own
// page (Sec-Fetch-Site "same-origin", or "none" for an address typed in).
AccessRefusal checkAccess(const RequestOrigin& request, int serverPort, int httpPort,
                          bool needsToken);

// The short body of a 403 for REFUSAL; the interface reloads its page on
// the token's.
std::string_view refusalText(AccessRefusal refusal);
