#include "websocket/handshake_check.h"

#include <string>

#include "core/request_access.h"
#include "core/settings.h"

namespace {

// A header's value, or nothing when it was not sent (lws tells an empty
// header from a missing one by neither, so both count as not sent).
std::string headerText(lws* wsi, lws_token_indexes header, bool& sent) {
  const int length = lws_hdr_total_length(wsi, header);
  sent = length > 0;
  if (!sent) return {};
  std::string value(static_cast<std::size_t>(length) + 1, '\0');
  const int copied = lws_hdr_copy(wsi, value.data(), length + 1, header);
  value.resize(copied > 0 ? static_cast<std::size_t>(copied) : 0);
  return value;
}

// lws keeps the names of headers it does not know in lower case.
std::string tokenHeaderText(lws* wsi) {
  static constexpr char kName[] = "x-morvext-token:";
  const int nameLength = static_cast<int>(sizeof kName - 1);
  const int length = lws_hdr_custom_length(wsi, kName, nameLength);
  if (length <= 0 || length > 1024) return {};
  std::string value(static_cast<std::size_t>(length) + 1, '\0');
  const int copied = lws_hdr_custom_copy(wsi, value.data(), length + 1, kName, nameLength);
  value.resize(copied > 0 ? static_cast<std::size_t>(copied) : 0);
  return value;
}

AccessRefusal handshakeRefusal(lws* wsi) {
  bool hostSent = false;
  bool originSent = false;
  bool cookiesSent = false;
  const std::string host = headerText(wsi, WSI_TOKEN_HOST, hostSent);
  const std::string origin = headerText(wsi, WSI_TOKEN_ORIGIN, originSent);
  const std::string cookies = headerText(wsi, WSI_TOKEN_HTTP_COOKIE, cookiesSent);
  const std::string token = tokenHeaderText(wsi);

  RequestOrigin from;
  from.host = host;
  from.hasHost = hostSent;
  from.origin = origin;
  from.hasOrigin = originSent;
  from.cookies = cookies;
  from.tokenHeader = token;
  // Sec-Fetch-Site is not looked at: the interface's page (HTTP port) and
  // this server (WebSocket port) are always "same-site", and the Origin
  // check above already names the page.
  const Settings settings = currentSettings();
  return checkAccess(from, settings.websocketPort, settings.httpPort, true);
}

}  // namespace

int httpOnlyCallback(lws* wsi, lws_callback_reasons reason, void* user, void* in, std::size_t len) {
  if (reason == LWS_CALLBACK_HTTP_CONFIRM_UPGRADE) {
    const AccessRefusal refusal = handshakeRefusal(wsi);
    if (refusal == AccessRefusal::None) return 0;
    const std::string text(refusalText(refusal));
    // A positive return: the answer has been written, the library closes.
    if (lws_return_http_status(wsi, HTTP_STATUS_FORBIDDEN, text.c_str()) != 0) return -1;
    return 1;
  }
  return lws_callback_http_dummy(wsi, reason, user, in, len);
}
