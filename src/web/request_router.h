#pragma once
#include <string>

#include "web/http_request.h"

#include "web/web_context.h"

// The request handler of the HTTP server: interface files, section
// documents, thumbnails, the web content redirect page, the command API and
// the device status document, over the server's CONTEXT. Unmatched requests
// keep the presets.
void handleRequest(WebContext& context, HttpRequest& request);

// The redirect page for ADDRESS, written into a script string literal; an
// address that is not a web page (webPageAddress) leads to the idle page.
std::string webContentRedirectPage(const std::string& address);
