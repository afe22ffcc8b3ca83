/*
 * Reads two facts about the host from the system: its machine id, reshaped with hyphens, and its
 * first usable IPv4 address. Failures give an empty string or no value, not an exception.
 */
#include "platform/host.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>

namespace platform {

std::string machineIdText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  // The file is 32 hex digits and a line feed; read a little more so that
  // longer (malformed) content is seen as such.
  std::string content(64, '\0');
  in.read(content.data(), static_cast<std::streamsize>(content.size()));
  content.resize(static_cast<std::size_t>(in.gcount()));
  // Drops a single line feed: 33 bytes become the 32 that pass, while a file ending in two line
  // feeds keeps 33 and is rejected.
  if (!content.empty() && content.back() == '\n') content.pop_back();
  if (content.size() != 32) return {};
  for (char c : content) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return {};
  }
  return content.substr(0, 8) + "-" + content.substr(8, 4) + "-" + content.substr(12, 4) + "-" +
         content.substr(16, 4) + "-" + content.substr(20, 12);
}

std::optional<std::array<uint8_t, 4>> localIPv4Address(const std::string& interfaceName) {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return std::nullopt;
  std::optional<std::array<uint8_t, 4>> found;
  // Stops through the condition instead of returning, so the list is still freed below.
  for (ifaddrs* entry = list; entry && !found; entry = entry->ifa_next) {
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
    if (!(entry->ifa_flags & IFF_UP) || (entry->ifa_flags & IFF_LOOPBACK)) continue;
    if (!interfaceName.empty() && interfaceName != entry->ifa_name) continue;
    sockaddr_in address;
    std::memcpy(&address, entry->ifa_addr, sizeof address);
    std::array<uint8_t, 4> bytes;
    std::memcpy(bytes.data(), &address.sin_addr.s_addr, 4);
    if (bytes[0] == 127) continue;
    found = bytes;
  }
  freeifaddrs(list);
  return found;
}

}  // namespace platform
