#pragma once
// A private desktop for one test: an Xvfb display of its own, optionally a
// window manager (openbox) on it, and a private PulseAudio daemon with a
// null sink, all started by the test and ended by their pids. X11 queries
// and input for the checks go through Xlib and XTest.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "e2e/dlna/peer_process.h"
#include "process_support.h"

namespace e2e_shell {

using namespace std::chrono_literals;
using e2e_dlna::PeerProcess;

inline bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return condition();
}

inline bool programInstalled(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

struct WindowPlace {
  int x = 0, y = 0, width = 0, height = 0;
};

// A window of the test's own on the display, which records the middle-button
// releases that reach it.
struct TestWindow {
  Window id = 0;
};

class DesktopSession {
 public:
  // FOLDER: an empty folder of the test's own for logs and the sound daemon.
  DesktopSession(const std::filesystem::path& folder, int width, int height, bool windowManager)
      : folder_(folder) {
    xvfb_ = std::make_unique<PeerProcess>(
        std::vector<std::string>{"Xvfb", "-displayfd", "1", "-screen", "0",
                                 std::to_string(width) + "x" + std::to_string(height) + "x24",
                                 "-nolisten", "tcp"},
        (folder / "xvfb.out").string());
    std::string number;
    waitUntil([&] { return !(number = displayNumber()).empty(); }, 10s);
    if (number.empty()) return;
    display_ = ":" + number;
    setenv("DISPLAY", display_.c_str(), 1);
    x_ = XOpenDisplay(display_.c_str());
    if (!x_) return;
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });  // windows may vanish meanwhile
    if (windowManager) {
      windowManager_ = std::make_unique<PeerProcess>(
          std::vector<std::string>{"openbox", "--sm-disable"}, (folder / "openbox.out").string());
      if (!waitUntil([&] { return windowManagerRuns(); }, 10s)) return;
    }
    ready_ = true;
  }

  ~DesktopSession() {
    if (x_) XCloseDisplay(x_);
    if (windowManager_) windowManager_->stop();
    if (xvfb_) xvfb_->stop();
  }
  DesktopSession(const DesktopSession&) = delete;
  DesktopSession& operator=(const DesktopSession&) = delete;

  bool ready() const { return ready_; }
  const std::string& display() const { return display_; }
  Display* x() const { return x_; }
  Window root() const { return DefaultRootWindow(x_); }

  // ------------------------------------------------------------ queries

  std::string title(Window window) const {
    const Atom utf8 = XInternAtom(x_, "UTF8_STRING", False);
    if (auto name = property(window, XInternAtom(x_, "_NET_WM_NAME", False), utf8)) return *name;
    return property(window, XA_WM_NAME, XA_STRING).value_or("");
  }

  bool viewable(Window window) const {
    XWindowAttributes attributes;
    return XGetWindowAttributes(x_, window, &attributes) && attributes.map_state == IsViewable;
  }

  // Client windows (those holding a title) anywhere under the root, shown
  // or not; the window manager's frames are looked through.
  std::vector<Window> windowsTitled(const std::string& wanted) const {
    std::vector<Window> found;
    collectTitled(root(), wanted, found);
    return found;
  }

  // Place and inside size on the screen.
  WindowPlace place(Window window) const {
    WindowPlace result;
    Window ignored = 0;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    if (!XGetGeometry(x_, window, &ignored, &x, &y, &width, &height, &border, &depth)) return result;
    XTranslateCoordinates(x_, window, root(), 0, 0, &result.x, &result.y, &ignored);
    result.width = static_cast<int>(width);
    result.height = static_cast<int>(height);
    return result;
  }

  // The window's own ancestor among the root's children (its frame when a
  // window manager runs, else itself).
  Window topLevelOf(Window window) const {
    for (;;) {
      Window rootWindow = 0, parent = 0, *children = nullptr;
      unsigned count = 0;
      if (!XQueryTree(x_, window, &rootWindow, &parent, &children, &count)) return 0;
      if (children) XFree(children);
      if (parent == rootWindow || parent == 0) return window;
      window = parent;
    }
  }

  // The shown child of the root at the top of the stacking order, leaving
  // out the window manager's own (override-redirect) helper windows.
  Window topOfStack() const {
    Window rootWindow = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    Window top = 0;
    if (XQueryTree(x_, root(), &rootWindow, &parent, &children, &count)) {
      for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(x_, children[i], &attributes) && attributes.map_state == IsViewable &&
            !attributes.override_redirect) {
          top = children[i];
        }
      }
      if (children) XFree(children);
    }
    return top;
  }

  bool onTop(Window window) const { return topOfStack() == topLevelOf(window); }

  Window focus() const {
    Window window = 0;
    int revert = 0;
    XGetInputFocus(x_, &window, &revert);
    return window;
  }

  // What the window manager calls the active window; 0 when none says.
  Window activeWindow() const {
    const auto values = longValues(root(), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    return values.size() == 1 ? values[0] : 0;
  }

  // Focused as the desktop sees it: the active window under a window
  // manager, the input focus without one.
  bool focused(Window window) const {
    if (windowManager_) return activeWindow() == window;
    const Window focus = this->focus();
    return focus == window || topLevelOf(focus) == topLevelOf(window);
  }

  // ------------------------------------------------------------ actions

  TestWindow createWindow(const std::string& name, const WindowPlace& where) {
    TestWindow window;
    window.id = XCreateSimpleWindow(x_, root(), where.x, where.y, static_cast<unsigned>(where.width),
                                    static_cast<unsigned>(where.height), 0, 0, 0x336699);
    XStoreName(x_, window.id, name.c_str());
    // Placed where it asks, also under a window manager.
    XSizeHints hints{};
    hints.flags = USPosition | USSize;
    hints.x = where.x;
    hints.y = where.y;
    hints.width = where.width;
    hints.height = where.height;
    XSetWMNormalHints(x_, window.id, &hints);
    XSelectInput(x_, window.id, ButtonReleaseMask | StructureNotifyMask);
    XMapWindow(x_, window.id);
    XSync(x_, False);
    waitUntil([&] { return viewable(window.id); }, 5s);
    return window;
  }

  // Puts the window on top with the focus, as a taskbar click would.
  void activate(Window window) {
    if (!windowManager_) {
      XRaiseWindow(x_, window);
      XSetInputFocus(x_, window, RevertToParent, CurrentTime);
      XSync(x_, False);
      return;
    }
    askWindowManager(window, "_NET_ACTIVE_WINDOW", {2, CurrentTime});  // 2: from a pager
  }

  // Whether a middle-button release reached the window within the time.
  bool middleButtonReleased(const TestWindow& window, std::chrono::milliseconds limit) {
    return waitUntil([&] {
      XEvent event;
      while (XCheckTypedWindowEvent(x_, window.id, ButtonRelease, &event)) {
        if (event.xbutton.button == Button2) return true;
      }
      return false;
    }, limit);
  }

  // What a click on the window's close button does: WM_DELETE_WINDOW.
  void askToClose(Window window) {
    sendClientMessage(window, window, "WM_PROTOCOLS",
                      {static_cast<long>(XInternAtom(x_, "WM_DELETE_WINDOW", False)), CurrentTime},
                      NoEventMask);
  }

  // A press and release of the key, as the keyboard would send it to the
  // window with the focus.
  void pressKey(KeySym key) {
    const KeyCode code = XKeysymToKeycode(x_, key);
    XTestFakeKeyEvent(x_, code, True, CurrentTime);
    XTestFakeKeyEvent(x_, code, False, CurrentTime);
    XSync(x_, False);
  }

  // Keys held together, then let go in reverse order (Ctrl+plus).
  void pressChord(const std::vector<KeySym>& keys) {
    for (const KeySym key : keys) XTestFakeKeyEvent(x_, XKeysymToKeycode(x_, key), True, CurrentTime);
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
      XTestFakeKeyEvent(x_, XKeysymToKeycode(x_, *it), False, CurrentTime);
    }
    XSync(x_, False);
  }

  // Whether the window manager has the window in the state
  // ("_NET_WM_STATE_FULLSCREEN", "_NET_WM_STATE_MAXIMIZED_VERT").
  bool inState(Window window, const char* state) const {
    const auto states = longValues(window, "_NET_WM_STATE", XA_ATOM);
    return std::find(states.begin(), states.end(), XInternAtom(x_, state, False)) != states.end();
  }

  // What the title bar's maximise button does when the window is maximised.
  void restoreFromMaximised(Window window) {
    askWindowManager(window, "_NET_WM_STATE",
                     {0 /* remove */, static_cast<long>(XInternAtom(x_, "_NET_WM_STATE_MAXIMIZED_VERT", False)),
                      static_cast<long>(XInternAtom(x_, "_NET_WM_STATE_MAXIMIZED_HORZ", False)), 2});
  }

  // The whole screen as a PNG file.
  bool screenshot(const std::filesystem::path& file) {
    return std::system(("ffmpeg -loglevel error -y -f x11grab -i " + display_ + " -frames:v 1 '" +
                        file.string() + "'").c_str()) == 0;
  }

 private:
  std::string displayNumber() const {
    std::ifstream out(folder_ / "xvfb.out");
    std::string line;
    while (std::getline(out, line)) {
      if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) return line;
    }
    return "";
  }

  bool windowManagerRuns() const { return longValues(root(), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW).size() == 1; }

  // A property of 32-bit items (windows, atoms, numbers), as Xlib gives them.
  std::vector<unsigned long> longValues(Window window, const char* name, Atom type) const {
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, left = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> values;
    if (XGetWindowProperty(x_, window, XInternAtom(x_, name, False), 0, 64, False, type, &actual,
                           &format, &count, &left, &data) == Success && data) {
      if (actual == type && format == 32) {
        const auto* items = reinterpret_cast<unsigned long*>(data);
        values.assign(items, items + count);
      }
      XFree(data);
    }
    return values;
  }

  void sendClientMessage(Window destination, Window about, const char* type,
                         std::initializer_list<long> data, long mask) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = about;
    event.xclient.message_type = XInternAtom(x_, type, False);
    event.xclient.format = 32;
    int i = 0;
    for (const long value : data) event.xclient.data.l[i++] = value;
    XSendEvent(x_, destination, False, mask, &event);
    XSync(x_, False);
  }

  // An EWMH request about WINDOW, sent to the root where the manager hears it.
  void askWindowManager(Window window, const char* type, std::initializer_list<long> data) {
    sendClientMessage(root(), window, type, data, SubstructureRedirectMask | SubstructureNotifyMask);
  }

  std::optional<std::string> property(Window window, Atom name, Atom type) const {
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, left = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(x_, window, name, 0, 4096, False, type, &actual, &format, &count, &left,
                           &data) != Success || !data) {
      return std::nullopt;
    }
    std::string text(reinterpret_cast<char*>(data), count);
    XFree(data);
    if (actual != type) return std::nullopt;
    return text;
  }

  void collectTitled(Window window, const std::string& wanted, std::vector<Window>& found) const {
    Window rootWindow = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(x_, window, &rootWindow, &parent, &children, &count)) return;
    for (unsigned i = 0; i < count; ++i) {
      if (title(children[i]) == wanted) found.push_back(children[i]);
      collectTitled(children[i], wanted, found);
    }
    if (children) XFree(children);
  }

  std::filesystem::path folder_;
  std::unique_ptr<PeerProcess> xvfb_;
  std::unique_ptr<PeerProcess> windowManager_;
  std::string display_;
  Display* x_ = nullptr;
  bool ready_ = false;
};

// A private sound server with a null sink: the programs' own sound (and the
// main program's sound-device check) never reach the machine's.
class SoundSession {
 public:
  explicit SoundSession(const std::filesystem::path& folder) {
    // XDG_RUNTIME_DIR is the test's own; the daemon puts its socket there.
    process_ = std::make_unique<PeerProcess>(
        std::vector<std::string>{"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                                 "--disallow-exit", "--load=module-native-protocol-unix",
                                 "--load=module-null-sink sink_name=morvext_test"},
        (folder / "pulseaudio.out").string());
    const std::string socket = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/pulse/native";
    ready_ = waitUntil([&] { return std::filesystem::exists(socket); }, 10s);
  }
  ~SoundSession() { process_->stop(); }
  SoundSession(const SoundSession&) = delete;
  SoundSession& operator=(const SoundSession&) = delete;
  bool ready() const { return ready_; }

 private:
  std::unique_ptr<PeerProcess> process_;
  bool ready_ = false;
};

}  // namespace e2e_shell
