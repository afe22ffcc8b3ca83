#pragma once
#include <string>
#include <utility>

// What a command answers: the text, and whether it is JSON (otherwise the
// request keeps its HTML content type).
struct CommandAnswer {
  std::string text;
  bool json = false;
};

inline CommandAnswer plainAnswer(std::string text) { return {std::move(text), false}; }
inline CommandAnswer jsonAnswer(std::string text) { return {std::move(text), true}; }
