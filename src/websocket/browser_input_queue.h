#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

// One browser-control message's work for the external browser: bring the
// foreground target forward, then deliver the mouse message if there is one.
struct MouseMessage {
  uint32_t message = 0;  // 512 move, 513 left down, 514 left up
  uint32_t wParam = 0;   // 1 while the left button is held
  uint32_t lParam = 0;   // x in the low 16 bits, y in the high 16 bits
  bool operator==(const MouseMessage&) const = default;
};

struct BrowserInput {
  std::optional<MouseMessage> mouse;
  bool operator==(const BrowserInput&) const = default;
};

// The inputs waiting for a browser that is slow to answer, in arrival order,
// at most kCapacity of them. When full, the oldest input that changes no
// button (a plain move, or only a bring-forward) makes room; button changes
// are kept so a press is never lost without its release. Only when nothing
// but button changes waits does the oldest of them go, so the browser ends
// in the button state last asked for.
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
