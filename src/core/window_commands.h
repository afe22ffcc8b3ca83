#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// What a copy-data message to a browser's window asks for: the off-screen
// browser's window and the own-browser capture's control window read the
// same messages.
enum class BrowserCommandKind {
  Ignore, Close, Home, Show, MouseMove, MouseDown, MouseUp, Wheel, Key, Text
};

struct BrowserCommand {
  BrowserCommandKind kind = BrowserCommandKind::Ignore;
  int x = 0;  // mouse position in the page, from the low and high 16 bits
  int y = 0;
  bool leftHeld = false;
  int wheelX = 0;  // Wheel: the distance to scroll the page by, in page pixels
  int wheelY = 0;  // (positive: right and down)
  uint32_t keyCode = 0;  // Key: a code of kPageKeys
  std::string text;      // Text: well-formed UTF-8
};

// The own-browser capture's hidden control window (class and title).
constexpr const char* kOwnBrowserControlWindow = "MORVEXTCHROMECONTROL";

// Window messages beyond the mouse ones of platform/message_window.h.
constexpr uint32_t kMsgKeyDown = 0x0100;     // param3: the key's code
constexpr uint32_t kMsgMouseWheel = 0x020A;  // param2: the distances, param3: the position
// The copy-data number (dwData) of text typed into the page: its UTF-8 bytes.
constexpr uint32_t kBrowserTextId = 2;
constexpr std::size_t kBrowserTextMaxBytes = 1024;
// A wheel message scrolls by at most this much along each axis.
constexpr int kWheelMaxDistance = 4000;

// The keys that can be pressed in the page besides typed text: the name the
// interface sends, the key code carried in the message, the page's key and
// code names and the X key symbol.
struct PageKey {
  const char* name;
  uint32_t code;
  const char* domCode;
  uint32_t keysym;
};
const PageKey* pageKeyByName(std::string_view name);
const PageKey* pageKeyByCode(uint32_t code);

// The two wheel distances packed into param2 (x low, y high, 16 bits each,
// clamped to kWheelMaxDistance).
uint32_t packWheelDistances(int x, int y);

// Code 2 closes; code 5 carries a window message: 793 with the browser-home
// command goes home, 24 shows, 512 / 513 / 514 move, press and release, 522
// scrolls, 256 presses a key of kPageKeys. A kBrowserTextId message is text
// to type (nothing when it is not well-formed UTF-8 or too long).
BrowserCommand decodeBrowserCommand(uint32_t dwData, const uint8_t* data, std::size_t size);
