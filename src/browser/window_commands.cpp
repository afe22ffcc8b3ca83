/*
 * Decodes a copy-data message into one browser command. Whatever is malformed, foreign or unknown
 * comes back with the default kind Ignore, so callers need no separate error path.
 */
#include "browser/window_commands.h"

#include "core/shell_message.h"

BrowserCommand decodeBrowserCommand(uint32_t dwData, const uint8_t* data, std::size_t size) {
  BrowserCommand command;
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
      // Other application commands stay Ignore.
      if (message->param3 == kBrowserHomeCommand) command.kind = BrowserCommandKind::Home;
      return command;
    case platform::kMsgShowWindow:
      command.kind = BrowserCommandKind::Show;
      return command;
    case platform::kMsgMouseMove:
    case platform::kMsgLeftButtonDown:
    case platform::kMsgLeftButtonUp:
      command.kind = number == platform::kMsgMouseMove       ? BrowserCommandKind::MouseMove
                     : number == platform::kMsgLeftButtonDown ? BrowserCommandKind::MouseDown
                                                              : BrowserCommandKind::MouseUp;
      // Each half is read as a signed 16-bit number, so positions left of or above the page stay
      // negative: 0x006400C8 gives x 200, y 100, and a low half of 0xFFFB gives x -5.
      command.x = static_cast<int16_t>(message->param3 & 0xffffu);
      command.y = static_cast<int16_t>(message->param3 >> 16);
      // Bit 0 of the mouse message's key state is the left button.
      command.leftHeld = (message->param2 & 1u) != 0;
      return command;
    default:
      return command;
  }
}
