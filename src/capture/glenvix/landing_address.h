#pragma once
#include <string>

#include "core/settings.h"

// Where the user's browser is sent first: a landing page that forwards to
// the address. With vendor_host "bundle" Morvext serves it itself
// (http://localhost:<http_port>/chromeLandingPageNew.php?url=...), otherwise
// the vendor server does (https://<vendor_host>/chromeLandingPageNew.php?url=...).
std::string landingAddress(const Settings& settings, const std::string& address);

// Every byte other than letters, digits and "-", ".", "_", "~" written as
// "%" and two upper-case hexadecimal digits.
std::string percentEncodeQueryValue(const std::string& value);

// The browser's --app argument: a data: page that sizes the window to
// 1280 x 720, titles it "--Morvext--" (the title Glenvix looks for) and goes
// on to LANDING.
std::string applicationPageArgument(const std::string& landing);
