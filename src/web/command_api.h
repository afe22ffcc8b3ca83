#pragma once
#include <string>

#include "web/http_request.h"

class Switcher;

// Runs the command COMMAND_TEXT (the Base64-decoded text after "/API/") and
// fills the answer, content type and extra header of REQUEST.
void runCommand(Switcher& switcher, HttpRequest& request, const std::string& commandText);
