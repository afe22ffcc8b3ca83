#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

#include <string>

// One browser-control message's work for the browser that shows the page:
// bring the foreground target forward, then deliver the window message or
// the typed text if there is one.
struct PageMessage {
  uint32_t message = 0;  // 512 move, 513 left down, 514 left up, 522 wheel, 256 key
  uint32_t wParam = 0;   // mouse: 1 while the left button is held; wheel: the distances
  uint32_t lParam = 0;   // x in the low 16 bits, y in the high 16 bits; key: its code
  bool operator==(const PageMessage&) const = default;
};

struct BrowserInput {
  std::optional<PageMessage> message;
  std::string text;  // typed text, UTF-8
  bool operator==(const BrowserInput&) const = default;
};

// The inputs waiting for a browser that is slow to answer, in arrival order,
// at most kCapacity of them. When full, the oldest input that only moves
// (a plain move, a wheel turn, or only a bring-forward) makes room; button
// changes, keys and text are kept so a press is never lost without its
// release and no typed character goes missing. Only when nothing but those
// waits does the oldest of them go, so the browser ends in the button state
// last asked for.
class BrowserInputQueue {
 public:
  static constexpr std::size_t kCapacity = 64;

  // False when an older input was dropped to make room.
  bool push(const BrowserInput& input);
  std::optional<BrowserInput> pop();
  std::size_t size() const { return inputs_.size(); }

 private:
  std::deque<BrowserInput> inputs_;
};
