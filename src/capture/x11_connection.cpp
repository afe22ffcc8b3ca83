/*
 * Wraps an Xlib connection with window lookups that tolerate windows vanishing while they are
 * being examined. Errors arrive through one handler for the whole process, which sets a single
 * flag shared by all connections; takeError() reads and clears it. A method that needs a clean
 * verdict, such as exists(), clears the flag before its request and tests it afterwards. The
 * searches clear it at the end, so that errors from windows that closed meanwhile do not reach the
 * caller's next check.
 */
#include "capture/x11_connection.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <mutex>

namespace capture {
namespace {

std::atomic<bool> errorSeen{false};

// Xlib's default handler ends the process. Returning from this one lets the failed request simply
// come back as a failure; Xlib ignores the value returned.
int recordError(Display*, XErrorEvent*) {
  errorSeen = true;
  return 0;
}

std::once_flag handlerOnce;

}  // namespace

std::unique_ptr<X11Connection> X11Connection::open(const std::string& displayName) {
  std::call_once(handlerOnce, [] {
    // Threading has to be set up before other Xlib calls, hence before the first display is
    // opened.
    XInitThreads();
    XSetErrorHandler(recordError);
  });
  Display* display = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
  if (!display) return nullptr;
  return std::unique_ptr<X11Connection>(new X11Connection(display));
}

X11Connection::~X11Connection() {
  if (display_) XCloseDisplay(display_);
}

XWindowId X11Connection::root() const { return DefaultRootWindow(display_); }

int X11Connection::fd() const { return ConnectionNumber(display_); }

std::vector<XWindowId> X11Connection::topLevelWindows() {
  std::vector<XWindowId> result;
  Window rootReturn = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display_, root(), &rootReturn, &parent, &children, &count) && children) {
    // Copied because the list belongs to Xlib and is freed below.
    result.assign(children, children + count);
  }
  if (children) XFree(children);
  return result;
}

std::string X11Connection::windowTitle(XWindowId window) {
  const Atom netName = XInternAtom(display_, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
  Atom type = 0;
  int format = 0;
  unsigned long items = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  std::string title;
  // The length counts 32-bit units, so up to 4096 bytes of title are read and the rest is cut off.
  // A property of another type yields no text, which leads to the older name below.
  if (XGetWindowProperty(display_, window, netName, 0, 1024, False, utf8, &type, &format, &items,
                         &after, &data) == Success && data && format == 8) {
    title.assign(reinterpret_cast<const char*>(data), items);
  }
  if (data) XFree(data);
  if (!title.empty()) return title;
  char* name = nullptr;
  if (XFetchName(display_, window, &name) && name) title = name;
  if (name) XFree(name);
  return title;
}

uint32_t X11Connection::windowProcessId(XWindowId window) {
  const Atom pidAtom = XInternAtom(display_, "_NET_WM_PID", False);
  Atom type = 0;
  int format = 0;
  unsigned long items = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  uint32_t pid = 0;
  if (XGetWindowProperty(display_, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
                         &items, &after, &data) == Success && data && format == 32 && items == 1) {
    // Format-32 properties come as longs.
    pid = static_cast<uint32_t>(*reinterpret_cast<const unsigned long*>(data));
  }
  if (data) XFree(data);
  return pid;
}

std::optional<WindowGeometry> X11Connection::geometry(XWindowId window) {
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display_, window, &attributes)) return std::nullopt;
  WindowGeometry result;
  result.width = attributes.width;
  result.height = attributes.height;
  // IsViewable means that the window and all its ancestors are mapped, so a mapped window inside
  // an unmapped parent does not count.
  result.viewable = attributes.map_state == IsViewable;
  return result;
}

XWindowId X11Connection::rootOwner(XWindowId window) {
  // The limit ends the walk when the hints form a ring, such as two windows each naming the other
  // as owner. For a dialog owned by a main window without an owner, the result is the main window.
  for (int depth = 0; depth < 32; ++depth) {
    Window owner = 0;
    if (!XGetTransientForHint(display_, window, &owner) || owner == 0 || owner == window) break;
    window = owner;
  }
  return window;
}

bool X11Connection::exists(XWindowId window) {
  // Drops errors left by earlier requests, which would otherwise make an existing window look
  // gone.
  takeError();
  XWindowAttributes attributes{};
  const bool got = XGetWindowAttributes(display_, window, &attributes) != 0;
  return got && !takeError();
}

XWindowId X11Connection::findWindowOfProcess(uint32_t pid) {
  XWindowId best = 0;
  long bestArea = 0;
  for (const XWindowId window : topLevelWindows()) {
    if (pid != 0 && windowProcessId(window) != pid) continue;
    const auto shape = geometry(window);
    if (!shape || !shape->viewable) continue;
    const long area = static_cast<long>(shape->width) * shape->height;
    // An 800x600 window (480000) beats a 640x480 one (307200). On equal areas the first found
    // stays, which is the lower in the stacking order, and a window without area is not chosen.
    if (area > bestArea) {
      best = window;
      bestArea = area;
    }
  }
  takeError();
  return best;
}

XWindowId X11Connection::findWindowByTitle(const std::string& title) {
  // Under a window manager the client window sits inside a frame, one level
  // below the top-level window.
  XWindowId found = 0;
  for (const XWindowId window : topLevelWindows()) {
    // The top-level window's own title is tested before those of its children, and the first match
    // from the bottom of the stack wins.
    if (windowTitle(window) == title) {
      found = window;
      break;
    }
    Window rootReturn = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display_, window, &rootReturn, &parent, &children, &count) && children) {
      for (unsigned int i = 0; i < count && found == 0; ++i) {
        if (windowTitle(children[i]) == title) found = children[i];
      }
    }
    if (children) XFree(children);
    if (found != 0) break;
  }
  takeError();
  return found;
}

bool X11Connection::takeError() {
  // Waits until the server has processed all requests sent so far and their errors have been
  // handled. This costs a round trip, so it is worth avoiding in tight loops.
  XSync(display_, False);
  return errorSeen.exchange(false);
}

}  // namespace capture
