#pragma once
#include <string>

#include "core/window_commands.h"

// Glenvix: shows an address in the user's own Chromium and streams that
// window (through Zembrot) and the PC's sound to Morvext until the browser
// window goes or a new instance closes this one. With an empty command line
// it only closes a running instance. The exit code: 0, or -1 when a
// running instance would not close.
int runGlenvix(const std::string& commandLine);

// The hidden control window (class and title) that finds a running instance.
constexpr const char* kControlWindowName = kOwnBrowserControlWindow;
// The interface shell's window, told when the browser should come forward.
constexpr const char* kInterfaceShellClass = "MORVEXT_CUSTOM_UI";
// The title the start page gives the browser window.
constexpr const char* kBrowserWindowTitle = "--Morvext--";
