#include "web/request_guard.h"

#include <string>

#include "core/access_token.h"
#include "core/request_access.h"
#include "core/settings.h"
#include "web/cache_policy.h"

namespace {

bool needsToken(const std::string& path) {
  constexpr std::string_view apiPrefix = "/API/";
  return path.compare(0, apiPrefix.size(), apiPrefix) == 0 || path == kAccessCheckPath;
}

}  // namespace

bool admitRequest(HttpRequest& request) {
  RequestOrigin from;
  from.host = request.host;
  from.hasHost = request.hasHost;
  from.origin = request.origin;
  from.hasOrigin = request.hasOrigin;
  from.cookies = request.cookies;
  from.tokenHeader = request.tokenHeader;
  from.fetchSite = request.fetchSite;
  from.hasFetchSite = request.hasFetchSite;
  const int httpPort = currentSettings().httpPort;
  const AccessRefusal refusal = checkAccess(from, httpPort, httpPort, needsToken(request.path));
  // A page of ours whose cookie is missing or old gets a new one, even with
  // a refusal: its reload then works.
  if (refusal == AccessRefusal::None || refusal == AccessRefusal::Token) {
    request.cookieHeader = accessTokenCookieLine();
  }
  if (refusal == AccessRefusal::None) return true;
  request.status = "403 Forbidden";
  request.contentType = "text/plain; charset=utf-8";
  request.extraHeader = kNoCacheHeader;
  request.answer = refusalText(refusal);
  return false;
}
