#pragma once
#include <string>

// Standard Base64 (A-Z, a-z, 0-9, "+", "/"). Decoding stops at the first "="
// or at the first character outside the alphabet; a trailing group of two or
// three characters yields one or two bytes.
std::string base64Decode(const std::string& text);
