/*
 * Checks how media paths become numeric ids and how a VLC command's parameter is turned back into
 * a path. The registry is shared by the whole process, so paths registered by one test are still
 * there for the next. The last test therefore fills it from whatever count it finds.
 */
#include "content/media_id_registry.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(MediaIdRegistry, IdIsZlibCrc32AsSignedDecimal) {
  // As an unsigned number this checksum is 2464285784, which is above 2147483647, so the signed
  // text is that minus 4294967296. The second one fits and stays positive.
  EXPECT_EQ(mediaIdText(mediaIdOf("C:/a.mp4")), "-1830681512");
  EXPECT_EQ(mediaIdText(mediaIdOf("Video/intro.ts")), "606221891");
}

TEST(MediaIdRegistry, ResolveMediaParams) {
  const std::string path = "/home/me/Films/holiday.mp4";
  const std::string id = mediaIdText(registerMediaPath(path));
  registerMediaPath("Video/intro.ts");  // 606221891
  registerMediaPath("C:/a.mp4");        // -1830681512
  // Only text that is a number as a whole is looked up: leading blanks and a plus sign are
  // allowed, while "12abc" passes through as a path. An unknown number fails and leaves the
  // parameter alone. For other commands, lower-case "vlc" included, nothing is looked up and the
  // result is true.
  const struct {
    const char* cmd;
    std::string params;
    bool result;
    std::string after;
  } cases[] = {
      {"VLC", id, true, path},
      {"VLC", "  +606221891", true, "Video/intro.ts"},
      {"VLC", "\t-1830681512", true, "C:/a.mp4"},
      {"VLC", "12345", false, "12345"},  // a number never registered
      {"VLC", "99999999999", false, "99999999999"},
      {"VLC", "https://radio.example/live.mp3", true, "https://radio.example/live.mp3"},
      {"VLC", "Recordings/Rec 1.ts", true, "Recordings/Rec 1.ts"},
      {"VLC", "12abc", true, "12abc"},
      {"CHROME", id, true, id},
      {"vlc", "12345", true, "12345"},
  };
  for (const auto& c : cases) {
    std::string params = c.params;
    EXPECT_EQ(resolveMediaParams(c.cmd, params), c.result) << c.cmd << " " << c.params;
    EXPECT_EQ(params, c.after) << c.cmd << " " << c.params;
  }
}

TEST(MediaIdRegistry, WrapsAfter4096Slots) {
  const std::string first = "slot zero";
  // Each name carries the count at its registration, so the last one, made at count 4095, is
  // "p4095" wherever the loop began.
  while (mediaIdRegistry().fillCount != MediaIdRegistry::kSlotCount) {
    registerMediaPath(mediaIdRegistry().fillCount == 0 ? first
                                                       : "p" + std::to_string(mediaIdRegistry().fillCount));
  }
  const std::string older = "p4095";
  std::string params = mediaIdText(mediaIdOf(older));
  ASSERT_TRUE(resolveMediaParams("VLC", params));

  // The full table starts again at slot 0 and the count drops to 1.
  registerMediaPath("the next one");
  EXPECT_EQ(mediaIdRegistry().fillCount, 1u);
  EXPECT_STREQ(mediaIdRegistry().slots[0].path, "the next one");
  params = mediaIdText(mediaIdOf(older));  // still in slot 4095, no longer searched
  EXPECT_FALSE(resolveMediaParams("VLC", params));
  // The parameter is set anew each time because a successful lookup overwrites it with the path.
  params = mediaIdText(mediaIdOf("the next one"));
  EXPECT_TRUE(resolveMediaParams("VLC", params));
  EXPECT_EQ(params, "the next one");
}

}  // namespace
