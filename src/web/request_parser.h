#pragma once
#include <map>
#include <string>

#include "web/http_request.h"

// Method, path and query parameters from the request line (with or without
// its line end).
void parseRequestLine(const std::string& line, HttpRequest& request);

// Splits a request target into its path and decoded query parameters; a
// trailing " HTTP/1.x" and line end are dropped first.
void splitTarget(std::string target, std::string& path, std::map<std::string, std::string>& params);

// "+" becomes a blank, then each "%" with two hexadecimal digits becomes the
// byte they denote; any other "%" stays as it is.
std::string decodeQueryValue(const std::string& value);

// Takes what the request record keeps from one header line (the line end
// already cut). Names are compared without regard to case; values lose the
// blanks around them.
void readHeaderLine(const std::string& line, HttpRequest& request);
