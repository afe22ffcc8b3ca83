/*
 * Keeps one address behind a mutex, so that one thread can replace it while another takes a copy.
 */
#include "control/web_content_address.h"

#include <mutex>

#include "core/log.h"

namespace {

constexpr std::size_t kMaxWebContentAddress = 2047;

std::mutex addressMutex;
std::string storedAddress;

}  // namespace

void setWebContentAddress(const std::string& url) {
  // This only logs; substr below does the cutting and keeps shorter addresses whole.
  if (url.size() > kMaxWebContentAddress)
    writeLogNumber("Web content address cut to 2047 characters; its length was ",
                   static_cast<long long>(url.size()));
  std::lock_guard lock(addressMutex);
  storedAddress = url.substr(0, kMaxWebContentAddress);
}

std::string webContentAddress() {
  std::lock_guard lock(addressMutex);
  return storedAddress;
}
