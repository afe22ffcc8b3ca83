#include "capture/glenvix/landing_address.h"

namespace {

constexpr const char* kLandingPath = "/chromeLandingPageNew.php?url=";

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

}  // namespace

std::string percentEncodeQueryValue(const std::string& value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(value.size() * 3);
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (unreserved(byte)) {
      encoded += c;
    } else {
      encoded += '%';
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 0x0f];
    }
  }
  return encoded;
}

std::string landingAddress(const Settings& settings, const std::string& address) {
  const std::string base = settings.vendorHost == "bundle"
                               ? "http://localhost:" + std::to_string(settings.httpPort)
                               : "https://" + settings.vendorHost;
  return base + kLandingPath + percentEncodeQueryValue(address);
}

std::string applicationPageArgument(const std::string& landing) {
  // The browser percent-decodes a data: address before it runs the page, so
  // each "%" of the landing address is written as "%25": the script then
  // holds the landing address as it was made, and an "&" or "'" of the
  // address stays inside its query value.
  std::string escaped;
  for (const char c : landing) {
    if (c == '%') {
      escaped += "%25";
    } else {
      escaped += c;
    }
  }
  return "--app=data:text/html, <html><body><script>window.resizeTo(1280, 720); "
         "window.location = '" + escaped +
         "';document.title = '--Morvext--'; </script></body></html>";
}
