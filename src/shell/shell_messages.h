#pragma once
#include "platform/message_window.h"

class ShellWindow;

// The messages of the shell's window "MORVEXT_CUSTOM_UI":
// - copy-data code 6: the window in wParam comes to the front (returns 0);
//   other codes are ignored;
// - 2025 (from the web-capture controller): the window in wParam comes to
//   the front with the focus; with lParam 1 it is also placed at 32,32,
//   1280 x 720 on top of the others and sent a middle-button release;
// - show (wParam 1 shows, 0 hides), activate, and close from Morvext.
platform::LResult handleShellMessage(ShellWindow& window, const platform::IncomingMessage& message);
