#include "websocket/browser_input_queue.h"

#include <algorithm>

#include "core/window_commands.h"
#include "platform/message_window.h"

namespace {

bool onlyMoves(const BrowserInput& input) {
  if (!input.text.empty()) return false;
  return !input.message || input.message->message == platform::kMsgMouseMove ||
         input.message->message == kMsgMouseWheel;
}

}  // namespace

bool BrowserInputQueue::push(const BrowserInput& input) {
  bool kept = true;
  if (inputs_.size() >= kCapacity) {
    auto victim = std::find_if(inputs_.begin(), inputs_.end(),
                               [](const BrowserInput& waiting) { return onlyMoves(waiting); });
    if (victim == inputs_.end()) victim = inputs_.begin();
    inputs_.erase(victim);
    kept = false;
  }
  inputs_.push_back(input);
  return kept;
}

std::optional<BrowserInput> BrowserInputQueue::pop() {
  if (inputs_.empty()) return std::nullopt;
  BrowserInput input = inputs_.front();
  inputs_.pop_front();
  return input;
}
