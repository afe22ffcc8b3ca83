#include "core/window_commands.h"

#include <algorithm>
#include <iterator>

#include "core/shell_message.h"
#include "core/utf8_text.h"

namespace {

// Key codes are the virtual-key numbers of the window protocol.
constexpr PageKey kPageKeys[] = {
    {"Backspace", 0x08, "Backspace", 0xff08}, {"Tab", 0x09, "Tab", 0xff09},
    {"Enter", 0x0d, "Enter", 0xff0d},         {"Escape", 0x1b, "Escape", 0xff1b},
    {"PageUp", 0x21, "PageUp", 0xff55},       {"PageDown", 0x22, "PageDown", 0xff56},
    {"End", 0x23, "End", 0xff57},             {"Home", 0x24, "Home", 0xff50},
    {"ArrowLeft", 0x25, "ArrowLeft", 0xff51}, {"ArrowUp", 0x26, "ArrowUp", 0xff52},
    {"ArrowRight", 0x27, "ArrowRight", 0xff53}, {"ArrowDown", 0x28, "ArrowDown", 0xff54},
    {"Delete", 0x2e, "Delete", 0xffff},
};

int clampDistance(int value) { return std::clamp(value, -kWheelMaxDistance, kWheelMaxDistance); }

}  // namespace

const PageKey* pageKeyByName(std::string_view name) {
  const auto* found = std::find_if(std::begin(kPageKeys), std::end(kPageKeys),
                                   [name](const PageKey& key) { return name == key.name; });
  return found == std::end(kPageKeys) ? nullptr : found;
}

const PageKey* pageKeyByCode(uint32_t code) {
  const auto* found = std::find_if(std::begin(kPageKeys), std::end(kPageKeys),
                                   [code](const PageKey& key) { return code == key.code; });
  return found == std::end(kPageKeys) ? nullptr : found;
}

uint32_t packWheelDistances(int x, int y) {
  const auto low = static_cast<uint16_t>(static_cast<int16_t>(clampDistance(x)));
  const auto high = static_cast<uint16_t>(static_cast<int16_t>(clampDistance(y)));
  return static_cast<uint32_t>(high) << 16 | low;
}

BrowserCommand decodeBrowserCommand(uint32_t dwData, const uint8_t* data, std::size_t size) {
  BrowserCommand command;
  if (dwData == kBrowserTextId) {
    if (data == nullptr || size == 0 || size > kBrowserTextMaxBytes) return command;
    std::string text(reinterpret_cast<const char*>(data), size);
    if (!utf8WellFormed(text) || text.find('\0') != std::string::npos) return command;
    command.kind = BrowserCommandKind::Text;
    command.text = std::move(text);
    return command;
  }
  if (dwData != kShellMessageId) return command;
  const auto message = ShellCopyDataMessage::decode(data, size);
  if (!message) return command;
  if (message->code == kShellClose) {
    command.kind = BrowserCommandKind::Close;
    return command;
  }
  if (message->code != kShellPostMessage) return command;
  const auto number = static_cast<uint32_t>(message->param1);
  switch (number) {
    case platform::kMsgAppCommand:
      if (message->param3 == kBrowserHomeCommand) command.kind = BrowserCommandKind::Home;
      return command;
    case platform::kMsgShowWindow:
      command.kind = BrowserCommandKind::Show;
      return command;
    case kMsgKeyDown:
      if (pageKeyByCode(message->param3) != nullptr) {
        command.kind = BrowserCommandKind::Key;
        command.keyCode = message->param3;
      }
      return command;
    case kMsgMouseWheel:
      command.kind = BrowserCommandKind::Wheel;
      command.x = static_cast<int16_t>(message->param3 & 0xffffu);
      command.y = static_cast<int16_t>(message->param3 >> 16);
      command.wheelX = clampDistance(static_cast<int16_t>(message->param2 & 0xffffu));
      command.wheelY = clampDistance(static_cast<int16_t>(message->param2 >> 16));
      return command;
    case platform::kMsgMouseMove:
    case platform::kMsgLeftButtonDown:
    case platform::kMsgLeftButtonUp:
      command.kind = number == platform::kMsgMouseMove       ? BrowserCommandKind::MouseMove
                     : number == platform::kMsgLeftButtonDown ? BrowserCommandKind::MouseDown
                                                              : BrowserCommandKind::MouseUp;
      command.x = static_cast<int16_t>(message->param3 & 0xffffu);
      command.y = static_cast<int16_t>(message->param3 >> 16);
      command.leftHeld = (message->param2 & 1u) != 0;
      return command;
    default:
      return command;
  }
}
