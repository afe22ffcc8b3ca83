#include "dlna/renderer_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>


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

// No name is cut to nothing: a name with nothing visible before its "(" is
// kept whole, and one with nothing visible at all shows the id.
TEST(RendererListFill, NamesNeverCutToNothingAndOddNamesShowTheId) {
  const struct {
    std::string friendlyName;
    std::string listed;
  } cases[] = {
      {"(x", "(x"},
      {"  (Bravia) TV", "  (Bravia) TV"},
      {"Den TV (x)", "Den TV "},
      {"", "uuid-odd"},
      {"   ", "uuid-odd"},
      {"\t\r\n", "uuid-odd"},
      {"\xc2\xa0\xc2\x85", "uuid-odd"},  // no-break space, next line
      {"\xff\xfe", "uuid-odd"},          // bytes that are not UTF-8
      {"Caf\xe9", "Caf\xe9"},            // shown; the documents replace the byte
      {"\xe2\x82\xac (1)", "\xe2\x82\xac "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(listedRendererName(c.friendlyName, "uuid-odd"), c.listed) << c.friendlyName;
  }
  // Cut to 255 bytes on a character boundary, not through the middle of one.
  const std::string euros = "a" + [] {
    std::string text;
    for (int i = 0; i < 100; ++i) text += "\xe2\x82\xac";
    return text;
  }();
  EXPECT_EQ(listedRendererName(euros, "u"), euros.substr(0, 253));
}

// Every renderer is listed, whatever its name, and a gap in the slots ends
// nothing: readers skip it and the slots keep their indices.
TEST(RendererListFill, EveryRendererIsListedAndAGapEndsNothing) {
  RendererList rendererList{};
  fillRendererList(rendererList,
                   {{"(hidden)", "uuid-1"}, {"", "uuid-2"}, {"no id", ""}, {"Kitchen", "uuid-3"}});
  std::vector<ListedRenderer> listed = listedRenderers(rendererList);
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0].name, "(hidden)");
  EXPECT_EQ(listed[1].name, "uuid-2");
  EXPECT_EQ(listed[2].name, "Kitchen");
  EXPECT_EQ(listed[2].slot, 2);
  EXPECT_EQ(rendererIdAt(rendererList, 2), "uuid-3");

  RendererList withGap = rendererList;
  withGap.names[1][0] = '\0';
  withGap.ids[1][0] = '\0';
  listed = listedRenderers(withGap);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[1].id, "uuid-3");
  EXPECT_EQ(listed[1].slot, 2);
  withGap.names[2][0] = '\0';  // a slot whose name is gone shows its id
  EXPECT_EQ(listedRenderers(withGap)[1].name, "uuid-3");

  // A shorter list empties every slot after it, not just the next one.
  fillRendererList(rendererList, {{"TV", "uuid-tv"}});
  EXPECT_EQ(listedRenderers(rendererList).size(), 1u);
  EXPECT_EQ(rendererIdAt(rendererList, 2), "");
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

TEST(RendererIdAt, ReadsTheListWithinItsEnd) {
  RendererList rendererList{};
  fillRendererList(rendererList, {{"TV", "uuid-tv"}, {"Radio", "uuid-radio"}});
  EXPECT_EQ(rendererIdAt(rendererList, 0), "uuid-tv");
  EXPECT_EQ(rendererIdAt(rendererList, 1), "uuid-radio");
  EXPECT_EQ(rendererIdAt(rendererList, 2), "");
  EXPECT_EQ(rendererIdAt(rendererList, -1), "");
  EXPECT_EQ(rendererIdAt(rendererList, 32), "");
}

}  // namespace
