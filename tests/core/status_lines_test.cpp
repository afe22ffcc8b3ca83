/*
 * Checks how numbered status slots are joined into one panel text. The slots are shared by the
 * whole process, so each test clears them first.
 */
#include "core/status_lines.h"

#include <gtest/gtest.h>

namespace {

TEST(StatusLines, PanelTextHasEverySlotInOrderWithCrLf) {
  clearStatusLines();
  postStatusLine(0, "player 60 fps");
  postStatusLine(2, std::string(600, 'a'));
  postStatusLine(32, "ignored: no such slot");
  postStatusLine(-1, "ignored too");
  const std::string text = statusPanelText();
  // Thirteen characters, their CRLF and the CRLF of empty slot 1 make 17.
  EXPECT_EQ(text.substr(0, 17), "player 60 fps\r\n\r\n");
  EXPECT_EQ(text.substr(17, 513), std::string(511, 'a') + "\r\n");
  EXPECT_EQ(text.size(), 13u + 511u + 32u * 2u);
  EXPECT_EQ(text.find("ignored"), std::string::npos);
}

TEST(StatusLines, PanelTextIsCappedAt16383Characters) {
  clearStatusLines();
  // 32 slots of 511 characters plus CRLF would give 16416, which is 33 over the cap.
  for (int slot = 0; slot < kStatusSlots; ++slot) postStatusLine(slot, std::string(511, 'z'));
  EXPECT_EQ(statusPanelText().size(), 16383u);
  clearStatusLines();
}

}  // namespace
