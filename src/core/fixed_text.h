#pragma once
#include <cstddef>
#include <string_view>

// Copies TEXT into a fixed character field of SIZE bytes: cut to SIZE - 1
// bytes and always terminated.
inline void copyIntoField(char* field, std::size_t size, std::string_view text) {
  if (size == 0) return;
  const std::size_t length = text.size() < size - 1 ? text.size() : size - 1;
  text.copy(field, length);
  field[length] = '\0';
}

template <std::size_t N>
void copyIntoField(char (&field)[N], std::string_view text) {
  copyIntoField(field, N, text);
}
