#pragma once
#include <string>

// The address the redirect page "/webcontentredirect.html" sends to.
void setWebContentAddress(const std::string& url);
