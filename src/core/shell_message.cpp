/*
 * Packs steering messages into fixed 32-byte blocks and sends them as copy-data to another window,
 * found by its class and, for the browser, its title. The send functions go through sendToWindow,
 * which encodes the message and reports false for a zero handle or a failed send. Windows are
 * looked up again for each message, so no handle is kept between calls.
 */
#include "core/shell_message.h"

#include <cstring>

namespace {

// Shifting writes the low byte first whatever the byte order of the machine.
void putLittleEndian(uint8_t* at, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t getLittleEndian(const uint8_t* at, int bytes) {
  uint32_t value = 0;
  for (int i = 0; i < bytes; ++i) value |= static_cast<uint32_t>(at[i]) << (8 * i);
  return value;
}

bool sendToWindow(platform::WindowHandle window, uint64_t wParam,
                  const ShellCopyDataMessage& message) {
  if (window == 0) return false;
  const auto bytes = message.encode();
  return platform::sendCopyData(window, wParam, kShellMessageId, bytes.data(), bytes.size())
      .has_value();
}

}  // namespace

std::array<uint8_t, 32> ShellCopyDataMessage::encode() const {
  // Zero-filled first, so bytes 2 and 3 and bytes 20 to 31, which no field covers, go out as 0.
  std::array<uint8_t, 32> bytes{};
  putLittleEndian(&bytes[0], code, 2);
  putLittleEndian(&bytes[4], static_cast<uint32_t>(param1), 4);
  putLittleEndian(&bytes[8], param2, 4);
  putLittleEndian(&bytes[12], param3, 4);
  putLittleEndian(&bytes[16], param4, 4);
  return bytes;
}

std::optional<ShellCopyDataMessage> ShellCopyDataMessage::decode(const uint8_t* data,
                                                                 std::size_t size) {
  // Only the two code bytes are required. A shorter block is padded with zeros and a longer one is
  // cut at 32 bytes, so 8 bytes give the code and param1, with param2 to param4 at 0.
  if (data == nullptr || size < 2) return std::nullopt;
  uint8_t bytes[32] = {};
  std::memcpy(bytes, data, size < sizeof bytes ? size : sizeof bytes);
  ShellCopyDataMessage message;
  message.code = static_cast<uint16_t>(getLittleEndian(&bytes[0], 2));
  message.param1 = static_cast<int32_t>(getLittleEndian(&bytes[4], 4));
  message.param2 = getLittleEndian(&bytes[8], 4);
  message.param3 = getLittleEndian(&bytes[12], 4);
  message.param4 = getLittleEndian(&bytes[16], 4);
  return message;
}

platform::WindowHandle externalBrowserWindow() {
  return platform::findWindow(kBrowserWindowClass, kBrowserWindowTitle);
}

platform::WindowHandle interfaceShellWindow() { return platform::findWindow(kShellWindowClass); }

bool sendShellMessage(uint16_t code, int32_t param1, uint32_t param2, uint32_t param3,
                      uint32_t param4) {
  // Remembered before the code is rewritten, because afterwards both kinds of close look the same.
  const bool closeOnly = code == kShellCloseOnly;
  if (closeOnly) code = kShellClose;
  const platform::WindowHandle browser = externalBrowserWindow();
  if (browser == 0) return false;
  // The caller's param2 is replaced in this case.
  if (code == kShellPostMessage && static_cast<uint32_t>(param1) == platform::kMsgAppCommand)
    param2 = browser;
  const bool sent = sendToWindow(browser, 0, {code, param1, param2, param3, param4});
  // The shell is closed only after the browser took its message; with no browser window the
  // function has already returned.
  if (sent && code == kShellClose && !closeOnly) {
    if (const auto shell = interfaceShellWindow()) platform::sendMessage(shell, platform::kMsgClose, 0, 0);
  }
  return sent;
}

bool sendBrowserHome() {
  return sendShellMessage(kShellPostMessage, platform::kMsgAppCommand, 0, kBrowserHomeCommand, 0);
}

// The target handle travels as wParam, so the block itself carries only the code.
bool sendToForeground(platform::WindowHandle shellWindow, platform::WindowHandle target) {
  return sendToWindow(shellWindow, target, {kShellToForeground, 0, 0, 0, 0});
}
