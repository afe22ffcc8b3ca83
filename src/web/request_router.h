#pragma once
#include <string>

#include "web/http_request.h"

class Switcher;

// The request handler of the HTTP server: interface files, section
// documents, thumbnails, the web content redirect page, the command API and
// the device status document, over SWITCHER (the one the server was started
// with). Unmatched requests keep the presets.
void handleRequest(Switcher& switcher, HttpRequest& request);

// The redirect page for ADDRESS, written into a script string literal; an
// address that is not a web page (webPageAddress) leads to the idle page.
std::string webContentRedirectPage(const std::string& address);
