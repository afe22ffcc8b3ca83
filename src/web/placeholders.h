#pragma once
#include <string>

#include "core/program_version.h"

// Replaces every occurrence of PLACEHOLDER in TEXT, left to right, resuming
// after each inserted text.
void replaceAll(std::string& text, const std::string& placeholder, const std::string& replacement);

// The server's addresses and identity put into a served page, in place of
// WSSERVERADDRESS, HTTPSERVERADDRESS, MORVEXTVERSION, MORVEXTID and MORVEXTMID,
// and the splash's version label in place of MORVEXTRELEASE. With PAGEHOST
// (the Host the page was asked for, already checked to be ours) the
// WebSocket address names that host: the browser sends the token cookie
// only to the host that set it.
void replacePagePlaceholders(std::string& page, const std::string& pageHost = "");
