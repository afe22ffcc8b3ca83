/*
 * Drives the panel tick by tick through advance() and checks the show and move calls it makes. The
 * panel acts through two callbacks, which write into a PanelRecord instead of moving a window.
 */
#include "app/diagnostic_panel.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct PanelRecord {
  std::vector<bool> shows;
  std::vector<std::pair<int, int>> moves;
};

// The callbacks hold the record by reference, so it must outlive the panel.
DiagnosticPanel makePanel(PanelRecord& record) {
  return DiagnosticPanel({[&record](bool shown) { record.shows.push_back(shown); },
                          [&record](int x, int y) { record.moves.emplace_back(x, y); }});
}

TEST(DiagnosticPanel, HidesOnceThenSlidesInAndOutAlongTheCubicCurve) {
  PanelRecord record;
  DiagnosticPanel panel = makePanel(record);
  panel.advance();
  EXPECT_EQ(record.shows, std::vector<bool>{false});
  EXPECT_TRUE(record.moves.empty());

  panel.startSlideIn();
  int ticks = 0;
  // The limit of 100 turns a slide that does not finish into a failed check instead of an endless
  // loop.
  while (!panel.shown() && ticks < 100) {
    panel.advance();
    ++ticks;
  }
  EXPECT_EQ(ticks, 10);
  EXPECT_EQ(record.moves.front(), std::make_pair(0, DiagnosticPanel::yFor(0.1f)));
  // The product is -299.7, so the expected -299 shows that the fraction is cut off, not rounded.
  EXPECT_EQ(record.moves.front().second, -299);  // (1 - 0.001) * -300
  EXPECT_EQ(record.moves.back(), std::make_pair(0, 0));

  // Shown and at rest: further ticks move nothing.
  const std::size_t restingMoves = record.moves.size();
  panel.advance();
  panel.advance();
  EXPECT_EQ(record.moves.size(), restingMoves);

  panel.requestSlideOut();
  ticks = 0;
  while (panel.shown() && ticks < 100) {
    panel.advance();
    ++ticks;
  }
  EXPECT_EQ(record.moves.back(), std::make_pair(0, -300));
  EXPECT_EQ(record.shows.back(), false);
  EXPECT_LE(ticks, 11);
}

TEST(DiagnosticPanel, SlideOutRequestWhileHiddenDoesNothing) {
  PanelRecord record;
  DiagnosticPanel panel = makePanel(record);
  panel.advance();
  panel.requestSlideOut();
  panel.advance();
  EXPECT_TRUE(record.moves.empty());
  EXPECT_FALSE(panel.shown());
}

}  // namespace
