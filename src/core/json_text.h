#pragma once
#include <string>
#include <string_view>

// TEXT as the inside of a JSON string: a double quote, a backslash and every
// control character get their escape; all other bytes (UTF-8 included) stay.
std::string jsonEscaped(std::string_view text);
