#pragma once
#include <cstddef>
#include <string_view>

// The length in bytes of the well-formed UTF-8 character that starts at AT
// of TEXT (1 for ASCII, 2 to 4 otherwise), or 0 when the bytes there are not
// one: a stray continuation byte, an overlong or surrogate form, a code
// point past U+10FFFF, or a character cut off by the end of TEXT.
std::size_t utf8CharacterLength(std::string_view text, std::size_t at);

// The longest start of TEXT that holds at most MAXBYTES bytes and at most
// MAXCHARACTERS characters and ends on a character boundary. Bytes that are
// not UTF-8 count as one character each.
std::string_view utf8Prefix(std::string_view text, std::size_t maxBytes,
                            std::size_t maxCharacters = std::string_view::npos);

// Whether every byte of TEXT belongs to a well-formed UTF-8 character.
bool utf8WellFormed(std::string_view text);
