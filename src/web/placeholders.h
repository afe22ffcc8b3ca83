#pragma once
#include <string>

#include "core/program_version.h"

// Replaces every occurrence of PLACEHOLDER in TEXT, left to right, resuming
// after each inserted text.
void replaceAll(std::string& text, const std::string& placeholder, const std::string& replacement);

// The server's addresses and identity put into a served page, in place of
// WSSERVERADDRESS, HTTPSERVERADDRESS, MORVEXTVERSION, MORVEXTID and MORVEXTMID,
// and the splash's version label in place of MORVEXTRELEASE.
void replacePagePlaceholders(std::string& page);
