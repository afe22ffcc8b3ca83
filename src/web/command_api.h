#pragma once
#include <string>

#include "web/http_request.h"

#include "web/web_context.h"

// Runs the command COMMAND_TEXT (the Base64-decoded text after "/API/") and
// fills the answer, content type and extra header of REQUEST.
void runCommand(WebContext& context, HttpRequest& request, const std::string& commandText);
