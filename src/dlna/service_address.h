#pragma once
#include <string_view>

// The host of an http or https address: the part between "//" and the
// path, without user information and port, brackets kept for IPv6; empty
// when ADDRESS is not such an address.
std::string_view addressHost(std::string_view address);

// Whether ADDRESS is an http(s) address on the same host as
// DESCRIPTIONADDRESS, the address a device's description came from. Hosts
// are compared as written, letters without regard to case: another
// spelling of the same host counts as another host.
bool onDescriptionHost(std::string_view address, std::string_view descriptionAddress);
