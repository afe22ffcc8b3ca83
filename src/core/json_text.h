#pragma once
#include <string>
#include <string_view>

// TEXT as the inside of a JSON string: a double quote, a backslash and every
// control character get their escape, well-formed UTF-8 stays as it is, and
// every byte that is not part of a well-formed UTF-8 character becomes
// U+FFFD, so that the document is always valid UTF-8.
std::string jsonEscaped(std::string_view text);
