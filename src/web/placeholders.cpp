/*
 * Fills in a page's placeholders by plain text search, one placeholder after another over the
 * whole page, from the settings read once at the start.
 */
#include "web/placeholders.h"

#include "core/host_identity.h"
#include "core/settings.h"

void replaceAll(std::string& text, const std::string& placeholder, const std::string& replacement) {
  // An empty placeholder is found at every position, so the loop below would never end.
  if (placeholder.empty()) return;
  for (std::size_t at = text.find(placeholder); at != std::string::npos;
       at = text.find(placeholder, at + replacement.size())) {
    text.replace(at, placeholder.size(), replacement);
  }
}

namespace {

// "name", "name:port", "[v6]" or "[v6]:port" without its port.
std::string withoutPort(const std::string& host) {
  const std::size_t colon = host.rfind(':');
  if (colon == std::string::npos) return host;
  // In "[::1]" the last colon is at 2, before the "]" at 4, so it belongs to the address and
  // nothing is cut. In "[::1]:80" it is at 5, after the "]", and starts the port.
  if (host.front() == '[' && host.find(']') > colon) return host;  // "[v6]" alone
  return host.substr(0, colon);
}

}  // namespace

void replacePagePlaceholders(std::string& page, const std::string& pageHost) {
  const Settings settings = currentSettings();
  const std::string webSocketAddress =
      pageHost.empty() ? localAddressText(settings.websocketPort)
                       : withoutPort(pageHost) + ":" + std::to_string(settings.websocketPort);
  replaceAll(page, "WSSERVERADDRESS", webSocketAddress);
  replaceAll(page, "HTTPSERVERADDRESS", localAddressText(settings.httpPort));
  replaceAll(page, "MORVEXTVERSION", kProgramVersionCode);
  replaceAll(page, "MORVEXTID", "");
  replaceAll(page, "MORVEXTMID", machineIdText());
  // The version as people read it, the same words as the splash.
  replaceAll(page, "MORVEXTRELEASE", kVersionLabelText);
}
