/*
 * Feeds Range header texts to answerRange with one fixed body length and compares the kind of
 * answer and its two inclusive positions. The table runs from ordinary requests through oversized
 * numbers to malformed text.
 */
#include "dlna/byte_range.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Larger than 32 bits can hold, so a position cut to 32 bits would show up as a wrong number.
constexpr int64_t kLength = 9999999999LL;

TEST(ByteRange, AnswersRangesWithoutWrappingAnyNumber) {
  // An end past the body is clipped to the last byte, and "-500" means the final 500 bytes,
  // 9999999499 to 9999999998. A list skips ranges that start past the end. Malformed text gets the
  // same Unsatisfiable answer as a range that is out of reach.
  const struct {
    std::string header;
    RangeAnswer::Kind kind;
    int64_t first;
    int64_t last;
  } cases[] = {
      // What renderers send.
      {"bytes=0-", RangeAnswer::Satisfiable, 0, kLength - 1},
      {"bytes=0-499", RangeAnswer::Satisfiable, 0, 499},
      {"bytes=500-", RangeAnswer::Satisfiable, 500, kLength - 1},
      {"BYTES= 7-9 ", RangeAnswer::Satisfiable, 7, 9},
      {"bytes=9999999998-99999999999999", RangeAnswer::Satisfiable, kLength - 1, kLength - 1},
      {"bytes=-500", RangeAnswer::Satisfiable, kLength - 500, kLength - 1},
      // A suffix longer than the body is the whole body.
      {"bytes=-99999999999999999999", RangeAnswer::Satisfiable, 0, kLength - 1},
      // The first satisfiable range of a list.
      {"bytes=99999999999-, 10-20", RangeAnswer::Satisfiable, 10, 20},
      // Past the end, however far.
      {"bytes=9999999999-", RangeAnswer::Unsatisfiable, 0, 0},
      {"bytes=99999999999-", RangeAnswer::Unsatisfiable, 0, 0},
      {"bytes=99999999999999999999999-", RangeAnswer::Unsatisfiable, 0, 0},
      {"bytes=-0", RangeAnswer::Unsatisfiable, 0, 0},
      // Not byte ranges.
      {"bytes=5-2", RangeAnswer::Unsatisfiable, 0, 0},
      {"bytes=a-", RangeAnswer::Unsatisfiable, 0, 0},
      {"bytes=-", RangeAnswer::Unsatisfiable, 0, 0},
      {"bytes=1-+5", RangeAnswer::Unsatisfiable, 0, 0},
      {"bytes=", RangeAnswer::Unsatisfiable, 0, 0},
      {"items=0-", RangeAnswer::Unsatisfiable, 0, 0},
  };
  for (const auto& c : cases) {
    const RangeAnswer answer = answerRange(c.header, kLength);
    EXPECT_EQ(answer.kind, c.kind) << c.header;
    // The zeros in the unsatisfiable rows are fillers and are not compared.
    if (c.kind != RangeAnswer::Satisfiable) continue;
    EXPECT_EQ(answer.first, c.first) << c.header;
    EXPECT_EQ(answer.last, c.last) << c.header;
  }
}

}  // namespace
