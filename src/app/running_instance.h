#pragma once
#include <cstdint>

#include "platform/message_window.h"

// A second start of Morvext by the same user (the menu entry clicked again,
// or while the user service runs) hands over to the one that runs instead
// of failing on its ports.

// The main window's command message, and the command that asks for the
// interface: answered 1 when the running Morvext brought its interface
// window forward, 0 when it shows none (it runs headless).
inline constexpr uint32_t kMsgCommand = 0x0111;
inline constexpr int kCommandShowInterface = 2041;

// The main window of a Morvext of this user that runs; 0 when none does.
platform::WindowHandle runningInstanceWindow();

// Asks RUNNING for its interface window; when it shows none, opens its
// interface in the default browser (on a desktop) or says where it is.
// The exit code of this start: 0 when the interface was handed over, 1 when
// this start could show nothing.
int handOverToRunningInstance(platform::WindowHandle running);
