#include "stream/frame_post_box.h"

#include <gtest/gtest.h>

#include <future>
#include <vector>

namespace {

struct Post {
  int32_t count;
  bool keepPrevious;
  int canvasIndex;
};

// Posts the encoder has not taken yet add up: every frame period is kept,
// and a new picture is not lost behind later repeats of the previous one.
TEST(FramePostBox, PostsNotYetTakenAddUpAndKeepTheNewestPicture) {
  struct Case {
    const char* name;
    std::vector<Post> posts;
    FramePost expected;
  } cases[] = {
      {"one new picture", {{2, false, 1}}, {2, false, 1}},
      {"one repeat", {{4, true, 1}}, {4, true, 0}},
      {"new picture then repeats", {{1, false, 1}, {4, true, 2}, {5, true, 3}}, {10, false, 1}},
      {"two new pictures", {{1, false, 1}, {2, false, 2}}, {3, false, 2}},
      {"repeat then new picture", {{4, true, 1}, {1, false, 2}}, {5, false, 2}},
  };
  for (const Case& c : cases) {
    FramePostBox box;
    FramePost taken;
    EXPECT_FALSE(box.take(taken)) << c.name;
    for (const Post& p : c.posts) box.post(p.count, p.keepPrevious, p.canvasIndex);
    ASSERT_TRUE(box.take(taken)) << c.name;
    EXPECT_EQ(taken.count, c.expected.count) << c.name;
    EXPECT_EQ(taken.keepPrevious, c.expected.keepPrevious) << c.name;
    if (!c.expected.keepPrevious) {
      EXPECT_EQ(taken.canvasIndex, c.expected.canvasIndex) << c.name;
    }
    // Taken once: the box starts over empty, and a repeat after it repeats.
    EXPECT_FALSE(box.take(taken)) << c.name;
    box.post(4, true, 0);
    ASSERT_TRUE(box.take(taken)) << c.name;
    EXPECT_EQ(taken.count, 4) << c.name;
    EXPECT_TRUE(taken.keepPrevious) << c.name;
  }
}

// The encoder sleeps in the box: a post wakes it with what was posted, and
// closing the box wakes it for good.
TEST(FramePostBox, APostWakesTheWaitingEncoderAndCloseEndsItsWait) {
  FramePostBox box;
  auto taken = std::async(std::launch::async, [&box] {
    FramePost post;
    const bool got = box.waitAndTake(post);
    return got ? post.count : -1;
  });
  box.post(3, false, 2);
  EXPECT_EQ(taken.get(), 3);

  auto ended = std::async(std::launch::async, [&box] {
    FramePost post;
    return box.waitAndTake(post);
  });
  box.close();
  EXPECT_FALSE(ended.get());
  // Closed, a post is kept but not waited for; open again, it is taken.
  box.post(1, true, 0);
  FramePost post;
  EXPECT_FALSE(box.waitAndTake(post));
  box.open();
  ASSERT_TRUE(box.waitAndTake(post));
  EXPECT_EQ(post.count, 1);
}

}  // namespace
