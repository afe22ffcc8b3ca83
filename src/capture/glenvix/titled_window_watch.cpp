/*
 * Catches a window by title from X events, backed by a search of the existing windows. The
 * constructor and each CreateNotify pass windows to follow, which subscribes to their title
 * changes; look drains the queued events and returns what was seen.
 */
#include "capture/glenvix/titled_window_watch.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

TitledWindowWatch::TitledWindowWatch(capture::X11Connection& connection, std::string title)
    : connection_(connection), title_(std::move(title)) {
  Display* display = connection_.display();
  // Selected before the listing, so a window created in between is still announced by an event.
  XSelectInput(display, connection_.root(), SubstructureNotifyMask);
  // Top-level windows that exist already may take the title later.
  for (const capture::XWindowId window : connection_.topLevelWindows()) follow(window);
  connection_.takeError();
}

void TitledWindowWatch::follow(capture::XWindowId window) {
  // Property changes of the window, and windows made inside it (a window
  // manager's frame holds the client window).
  XSelectInput(connection_.display(), window, PropertyChangeMask | SubstructureNotifyMask);
  // Read after the selection: an earlier title is found here, a later one raises an event. The
  // first match is kept.
  if (seen_ == 0 && connection_.windowTitle(window) == title_) seen_ = window;
}

capture::XWindowId TitledWindowWatch::look() {
  Display* display = connection_.display();
  const Atom name = XInternAtom(display, "WM_NAME", False);
  const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
  // XNextEvent would block on an empty queue, so it is called only while events are pending.
  while (XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == CreateNotify) {
      follow(event.xcreatewindow.window);
    } else if (event.type == PropertyNotify && seen_ == 0 &&
               (event.xproperty.atom == name || event.xproperty.atom == netName) &&
               event.xproperty.state == PropertyNewValue &&
               connection_.windowTitle(event.xproperty.window) == title_) {
      seen_ = event.xproperty.window;
    }
  }
  if (seen_ == 0) seen_ = connection_.findWindowByTitle(title_);
  connection_.takeError();
  const capture::XWindowId found = seen_;
  // Cleared so that a brief title is reported once; a window still showing it can be found again
  // by the next look.
  seen_ = 0;
  return found;
}

void requestWindowClose(capture::X11Connection& connection, capture::XWindowId window) {
  Display* display = connection.display();
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
  connection.takeError();
}
