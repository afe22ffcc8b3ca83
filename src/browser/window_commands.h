#pragma once
#include <cstddef>
#include <cstdint>

// What a copy-data message to the browser's window asks for.
enum class BrowserCommandKind { Ignore, Close, Home, Show, MouseMove, MouseDown, MouseUp };

struct BrowserCommand {
  BrowserCommandKind kind = BrowserCommandKind::Ignore;
  int x = 0;  // mouse position in the page, from the low and high 16 bits
  int y = 0;
  bool leftHeld = false;
};

// Code 2 closes; code 5 carries a window message: 793 with the browser-home
// command goes home, 24 shows, 512 / 513 / 514 move, press and release.
BrowserCommand decodeBrowserCommand(uint32_t dwData, const uint8_t* data, std::size_t size);
