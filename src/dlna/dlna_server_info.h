#pragma once
#include <string>

// Where the running media server can be reached and who it is; empty / 0
// while DLNA is stopped. For diagnostics and tests.
std::string dlnaServerAddress();
int dlnaServerPort();
std::string dlnaServerUuid();
