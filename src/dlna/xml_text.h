#pragma once
#include <string>

// TEXT with the five XML special characters written as entities.
std::string xmlEscaped(const std::string& text);
