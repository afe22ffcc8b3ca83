#pragma once
#include <string>

#include "web/http_request.h"

// The request handler of the HTTP server: interface files, section
// documents, thumbnails, the web content redirect page, the command API and
// the device status document. Unmatched requests keep the presets.
void handleRequest(HttpRequest& request);

// The address the redirect page "/webcontentredirect.html" sends to (at most
// 2047 characters are kept).
void setWebContentAddress(const std::string& url);

// The redirect page for ADDRESS, written into a script string literal.
std::string webContentRedirectPage(const std::string& address);
