/*
 * Fills a page's placeholder words with the addresses, version and machine id of the running
 * program, by plain text search over the whole page.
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

void replacePagePlaceholders(std::string& page) {
  const Settings settings = currentSettings();
  replaceAll(page, "WSSERVERADDRESS", localAddressText(settings.websocketPort));
  replaceAll(page, "HTTPSERVERADDRESS", localAddressText(settings.httpPort));
  replaceAll(page, "MORVEXTVERSION", kProgramVersionCode);
  replaceAll(page, "MORVEXTID", "");
  replaceAll(page, "MORVEXTMID", machineIdText());
  // The version as people read it, the same words as the splash.
  replaceAll(page, "MORVEXTRELEASE", kVersionLabelText);
}
