#pragma once
#include <cstdint>

#include "capture/x11_connection.h"

// The window Zembrot captures: the one MORVEXT_CAPTURE_WINDOW names (Glenvix
// passes the window it found), else the process's window titled
// "--Morvext--", else its largest window. With the frame (mode 0) it is the
// window manager's frame round that window. 0 when none is found within
// TIMEOUTMS.
capture::XWindowId findCaptureTarget(capture::X11Connection& connection, uint32_t pid, int mode,
                                     int timeoutMs);
