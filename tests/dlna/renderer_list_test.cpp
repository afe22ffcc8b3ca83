/*
 * Checks how renderer names and ids are copied into a fixed list and read back by index; an empty
 * name ends the list, and the tests of rendererIdAt fill the global one it reads.
 */
#include "dlna/renderer_list.h"

#include <gtest/gtest.h>


namespace {

TEST(RendererListFill, NamesCutAtFirstBracketAndListEndsAfterLastEntry) {
  RendererList list{};
  fillRendererList(list, {{"A", "a"}, {"B", "b"}, {"C", "c"}});
  // The shorter second fill must clear the third entry left by the first.
  fillRendererList(list, {{"Living Room (Bravia) (2)", "uuid-1"}, {"Kitchen", "uuid-2"}});
  EXPECT_STREQ(list.names[0], "Living Room ");
  EXPECT_STREQ(list.ids[0], "uuid-1");
  EXPECT_STREQ(list.names[1], "Kitchen");
  EXPECT_STREQ(list.names[2], "");
  EXPECT_STREQ(list.ids[2], "");
}

TEST(RendererListFill, NameStartingWithBracketIsEmptyAndEndsTheList) {
  rendererList = RendererList{};
  // The empty name hides Kitchen too, since lookups stop there.
  fillRendererList(rendererList, {{"(hidden)", "uuid-1"}, {"Kitchen", "uuid-2"}});
  EXPECT_STREQ(rendererList.names[0], "");
  EXPECT_EQ(rendererIdAt(0), "");
  EXPECT_EQ(rendererIdAt(1), "");
}

TEST(RendererListFill, LongTextsAreCutAndOnlyThirtyTwoFit) {
  RendererList list{};
  std::vector<RendererListEntry> entries;
  for (int i = 0; i < 40; ++i) entries.push_back({std::string(300, 'n'), "id" + std::to_string(i)});
  // 40 entries less 32 slots leave 8 that did not fit.
  EXPECT_EQ(fillRendererList(list, entries), 8);
  EXPECT_EQ(std::string(list.names[31]), std::string(255, 'n'));
  EXPECT_STREQ(list.ids[31], "id31");
}

TEST(RendererIdAt, ReadsTheGlobalListWithinItsEnd) {
  rendererList = RendererList{};
  fillRendererList(rendererList, {{"TV", "uuid-tv"}, {"Radio", "uuid-radio"}});
  EXPECT_EQ(rendererIdAt(0), "uuid-tv");
  EXPECT_EQ(rendererIdAt(1), "uuid-radio");
  EXPECT_EQ(rendererIdAt(2), "");
  EXPECT_EQ(rendererIdAt(-1), "");
  // With 32 slots, 31 is the last index.
  EXPECT_EQ(rendererIdAt(32), "");
}

}  // namespace
