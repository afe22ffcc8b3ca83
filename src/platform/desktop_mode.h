#pragma once
// The two DesktopShell implementations and the toolkit start-up behind
// chooseDesktopMode.
#include "platform/desktop.h"

namespace platform::detail {

DesktopShell& headlessShell();
DesktopShell& qtShell();

// Whether a display the toolkit can use is reachable (checked without the
// toolkit, which ends the process when it cannot connect). PREFERX11: X11
// wins when both X11 and Wayland are reachable.
bool displayUsable(bool preferX11 = false);
// Creates the application object on the calling thread.
void startQtApplication();

}  // namespace platform::detail
