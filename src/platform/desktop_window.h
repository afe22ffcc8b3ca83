#pragma once
#include <cstdint>

#include "platform/message_window.h"

// The real windows of the desktop behind window handles, and what one
// program may do to another's window: bring it to the front with the
// keyboard focus, move and size it, send it a mouse-button release.
//
// A handle stands for an X11 window in one of two ways. Message windows have
// handles with bit 31 set, and a program may name the X11 window that shows
// one of them (MessageWindow::attachDesktopWindow). A handle whose top three
// bits are clear is the id of an X11 window itself: X11 ids never use those
// bits, so a window of another program (a browser's) can be passed between
// programs as a handle.
//
// Without an X11 display (headless, or a Wayland session without XWayland)
// the desktop calls do nothing and return false.
namespace platform {

using DesktopWindowId = uint32_t;  // an X11 window id; 0 is none

// The handle that stands for the X11 window; 0 when the id cannot be one.
WindowHandle handleOfDesktopWindow(DesktopWindowId window);
// The X11 window behind the handle: the id itself, or the window attached to
// the message window; 0 when there is none.
DesktopWindowId desktopWindowOf(WindowHandle window);

// Raises the window and gives it the keyboard focus: through the window
// manager (_NET_ACTIVE_WINDOW, which also restores a minimised window) when
// one that supports it runs, else by restacking and setting the focus
// directly. False when the window does not exist or is not shown.
bool activateDesktopWindow(DesktopWindowId window);
// Moves the window's top-left corner to (x, y) on the screen, gives it an
// inside size of width x height and puts it at the top of the stacking order.
bool placeDesktopWindowOnTop(DesktopWindowId window, int x, int y, int width, int height);
// Sends the window's owner a release of the middle mouse button at (0, 0).
bool sendMiddleButtonRelease(DesktopWindowId window);

// Brings the window behind the handle to the front with the focus: a message
// window through its owner (setForegroundWindow), and the desktop window
// behind the handle on the desktop itself. False when neither happened.
bool bringWindowToFront(WindowHandle window);

}  // namespace platform
