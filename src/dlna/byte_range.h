#pragma once
#include <cstdint>
#include <string_view>

// How a "Range" header is answered over a body of LENGTH bytes (RFC 9110
// byte ranges; the first satisfiable range of a list is the one answered).
struct RangeAnswer {
  enum Kind {
    Satisfiable,    // 206 with bytes first..last of LENGTH
    Unsatisfiable,  // 416 with "Content-Range: bytes */LENGTH": every range
                    // starts past the end, or the header is not byte ranges
  };
  Kind kind = Unsatisfiable;
  int64_t first = 0;
  int64_t last = 0;  // inclusive
};

// Numbers too large for 64 bits count as past any end; nothing wraps.
RangeAnswer answerRange(std::string_view header, int64_t length);
