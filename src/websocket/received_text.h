#pragma once
#include <cstddef>

// Collects a WebSocket message that may arrive in several pieces, keeping
// its text from the second byte on, cut to CAPACITY - 1 characters and
// always NUL-terminated. LENGTH counts every byte of the message so far.
inline void appendAfterFirstByte(char* text, std::size_t capacity, std::size_t& length,
                                 const void* in, std::size_t len) {
  const auto* bytes = static_cast<const char*>(in);
  const std::size_t limit = capacity - 1;
  for (std::size_t i = 0; i < len; ++i, ++length) {
    if (length >= 1 && length - 1 < limit) text[length - 1] = bytes[i];
  }
  const std::size_t kept = length == 0 ? 0 : length - 1;
  text[kept < limit ? kept : limit] = '\0';
}
