#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// The machine identifier of /etc/machine-id in the hyphenated 8-4-4-4-12 form
// (36 characters); empty when the file is missing or malformed.
std::string machineIdText(const std::string& path = "/etc/machine-id");

// The first non-loopback IPv4 address of the host, in network order. With a
// non-empty interfaceName only that interface is considered.
std::optional<std::array<uint8_t, 4>> localIPv4Address(const std::string& interfaceName = "");

}  // namespace platform
