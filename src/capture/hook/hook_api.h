#pragma once
#include <cstdint>

// The window watch that Glenvix loads at run time from hook.so: the three
// functions it takes by name. The browser window is an X window id, the
// control window a message-window handle; when the browser window is
// minimised the watch sends message 2025 (wParam: the browser window) to the
// control window.
extern "C" {
using SetHookFunction = bool (*)(unsigned long browserWindow, uint32_t controlWindow);
using RemoveHookFunction = void (*)();
using HasChromeClosedFunction = bool (*)();
}

constexpr const char* kHookLibraryName = "hook.so";
constexpr uint32_t kMsgBrowserToFront = 2025;
