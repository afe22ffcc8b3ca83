#pragma once
#include <array>
#include <cstdint>
#include <string>

// The identity of this host: the machine id text the pages receive and the
// local IPv4 address the servers announce.
bool initialiseHostIdentity();
std::string machineIdText();
std::array<uint8_t, 4> localAddress();
// "%d.%d.%d.%d:%d" with each address byte unsigned.
std::string localAddressText(int port);

// For tests and for start-up with a command line.
void setHostIdentity(const std::string& machineId, const std::array<uint8_t, 4>& address);
