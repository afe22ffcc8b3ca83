#pragma once
#include <array>
#include <cstdint>
#include <optional>

#include "platform/message_window.h"

// The 32-byte copy-data message with which the main program steers the
// interface shell's and the external browser's windows.
constexpr uint32_t kShellMessageId = 1;  // dwData
constexpr uint16_t kShellClose = 2;
constexpr uint16_t kShellPostMessage = 5;
constexpr uint16_t kShellToForeground = 6;
constexpr uint16_t kShellCloseOnly = 7;

constexpr const char* kBrowserWindowClass = "MORVEXT_CHROMIUM";
constexpr const char* kBrowserWindowTitle = "morvext_chromium";
constexpr const char* kShellWindowClass = "MORVEXT_CUSTOM_UI";
constexpr const char* kMainWindowClass = "MORVEXT";
// From the web-capture controller to the interface shell's window: bring the
// capture browser's window (wParam) forward; lParam 1 also places it.
constexpr uint32_t kMsgBrowserToFront = 2025;
// wParam and lParam of the close with which the shell ends the main program.
constexpr uint64_t kShellCloseParam = 999;
constexpr const char* kMainWindowTitle = "Morvext";

struct ShellCopyDataMessage {
  uint16_t code = 0;
  int32_t param1 = 0;
  uint32_t param2 = 0;
  uint32_t param3 = 0;
  uint32_t param4 = 0;

  std::array<uint8_t, 32> encode() const;  // little-endian, reserved bytes 0
  static std::optional<ShellCopyDataMessage> decode(const uint8_t* data, std::size_t size);
};

platform::WindowHandle externalBrowserWindow();
platform::WindowHandle interfaceShellWindow();

// Sends to the external browser window (nothing when it does not exist):
// code 7 goes as code 2 and nothing more; after a code 2 the interface
// shell's window also gets a plain close; code 5 with message 793 carries
// the browser window's own handle in param2. True when the browser got it.
bool sendShellMessage(uint16_t code, int32_t param1, uint32_t param2, uint32_t param3,
                      uint32_t param4);

// Sends the external browser to its home page (which shows the web content
// address through the redirect page).
constexpr uint32_t kBrowserHomeCommand = 0x70000;
bool sendBrowserHome();

// Copy-data code 6 to the interface shell: bring TARGET to the foreground.
bool sendToForeground(platform::WindowHandle shellWindow, platform::WindowHandle target);
