/*
 * Finds the machine id and the local IPv4 address at start-up and keeps them behind one mutex.
 * When the clock or the address is not available, initialisation shows a message box, stores
 * nothing and returns false. Until values are stored, the id is empty and the address is 0.0.0.0.
 */
#include "core/host_identity.h"

#include <cstdio>
#include <mutex>
#include <time.h>

#include "core/settings.h"
#include "platform/dialogs.h"
#include "platform/host.h"

namespace {

std::mutex identityMutex;
std::string machineId;
std::array<uint8_t, 4> address{0, 0, 0, 0};

bool monotonicClockAvailable() {
  timespec now{};
  return clock_gettime(CLOCK_MONOTONIC, &now) == 0;
}

}  // namespace

bool initialiseHostIdentity() {
  if (!monotonicClockAvailable()) {
    platform::messageBox("Sorry, Morvext cannot run on this machine", "System Error");
    return false;
  }
  std::string id = platform::machineIdText();
  if (id.size() > 1024) id.resize(1024);
  const auto found = platform::localIPv4Address(currentSettings().dlnaInterface);
  if (!found) {
    platform::messageBox("Sorry, Morvext cannot determine this machine's current IP address",
                         "System Error");
    return false;
  }
  setHostIdentity(id, *found);
  return true;
}

void setHostIdentity(const std::string& id, const std::array<uint8_t, 4>& ipv4) {
  // One lock covers both values, but readers fetch them in separate calls and so may see an old id
  // with a new address.
  std::lock_guard lock(identityMutex);
  machineId = id;
  address = ipv4;
}

std::string machineIdText() {
  std::lock_guard lock(identityMutex);
  return machineId;
}

std::array<uint8_t, 4> localAddress() {
  std::lock_guard lock(identityMutex);
  return address;
}

std::string localAddressText(int port) {
  const auto bytes = localAddress();
  // The longest text, four 3-digit bytes and an 11-character port number, takes 27 characters and
  // the terminator.
  char text[32];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u:%d", bytes[0], bytes[1], bytes[2], bytes[3], port);
  return text;
}
