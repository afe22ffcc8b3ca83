#include <gtest/gtest.h>

#include <vector>

#include "websocket/browser_input_queue.h"

namespace {

constexpr uint32_t kMove = 512;
constexpr uint32_t kDown = 513;
constexpr uint32_t kUp = 514;

BrowserInput mouse(uint32_t message, uint32_t x) {
  return {PageMessage{message, message == kUp ? 0u : 1u, x}, ""};
}
const BrowserInput kForwardOnly{};

std::vector<BrowserInput> drain(BrowserInputQueue& queue) {
  std::vector<BrowserInput> out;
  while (auto input = queue.pop()) out.push_back(*input);
  return out;
}

// A full queue makes room by dropping its oldest input that changes no
// button; with only button changes waiting, the oldest of them goes. Order
// is kept throughout.
TEST(BrowserInputQueue, AFullQueueDropsTheOldestPlainInputFirst) {
  struct Case {
    const char* name;
    std::vector<BrowserInput> before;  // pushed first, up to the capacity
    BrowserInput added;
    std::vector<BrowserInput> after;
  };
  auto fill = [](std::vector<BrowserInput> head, BrowserInput rest) {
    while (head.size() < BrowserInputQueue::kCapacity) head.push_back(rest);
    return head;
  };
  auto downsAndUps = [](std::size_t count) {
    std::vector<BrowserInput> inputs;
    for (uint32_t i = 0; i < count; ++i) inputs.push_back(mouse(i % 2 == 0 ? kDown : kUp, i));
    return inputs;
  };

  std::vector<Case> cases;
  {
    Case c{"the oldest move goes, not the button changes before it", {}, mouse(kUp, 99), {}};
    c.before = fill({mouse(kDown, 1), mouse(kMove, 2), mouse(kMove, 3)}, mouse(kUp, 4));
    c.after = c.before;
    c.after.erase(c.after.begin() + 1);
    c.after.push_back(c.added);
    cases.push_back(c);
  }
  {
    Case c{"a bring-forward alone counts as plain", {}, mouse(kMove, 99), {}};
    c.before = fill({mouse(kDown, 1), kForwardOnly, mouse(kMove, 2)}, mouse(kUp, 4));
    c.after = c.before;
    c.after.erase(c.after.begin() + 1);
    c.after.push_back(c.added);
    cases.push_back(c);
  }
  {
    // A key press and typed text are kept like button changes; a wheel turn
    // is plain like a move.
    const BrowserInput key{PageMessage{256, 0, 13}, ""};
    const BrowserInput typed{std::nullopt, "abc"};
    const BrowserInput wheel{PageMessage{522, 0x00350000, 0}, ""};
    Case c{"keys and text are kept, the oldest wheel turn goes", {}, mouse(kMove, 99), {}};
    c.before = fill({key, typed, wheel, mouse(kMove, 2)}, key);
    c.after = c.before;
    c.after.erase(c.after.begin() + 2);
    c.after.push_back(c.added);
    cases.push_back(c);
  }
  {
    Case c{"only button changes: the oldest goes", downsAndUps(BrowserInputQueue::kCapacity),
           mouse(kDown, 99), {}};
    c.after.assign(c.before.begin() + 1, c.before.end());
    c.after.push_back(c.added);
    cases.push_back(c);
  }
  {
    Case c{"below the capacity nothing goes", downsAndUps(BrowserInputQueue::kCapacity - 1),
           mouse(kMove, 99), {}};
    c.after = c.before;
    c.after.push_back(c.added);
    cases.push_back(c);
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BrowserInputQueue queue;
    for (const BrowserInput& input : c.before) ASSERT_TRUE(queue.push(input));
    EXPECT_EQ(queue.push(c.added), c.before.size() < BrowserInputQueue::kCapacity);
    EXPECT_LE(queue.size(), BrowserInputQueue::kCapacity);
    EXPECT_EQ(drain(queue), c.after);
  }
}

}  // namespace
