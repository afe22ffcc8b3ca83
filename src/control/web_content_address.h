#pragma once
#include <string>

// The address the web channel shows: the redirect page of the HTTP server
// sends the browser there. At most 2047 characters are kept.
void setWebContentAddress(const std::string& url);
std::string webContentAddress();
