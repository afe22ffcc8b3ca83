// Desktop windows on X11, through xcb: errors come back as replies instead of
// going to a process-wide handler, so a window that vanished meanwhile costs
// a false, never the process.
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "platform/desktop_window.h"
#include "platform/window_registry.h"

namespace platform {
namespace {

// Bits that X11 window ids never use.
constexpr WindowHandle kNotDesktopIdBits = 0xE0000000u;

// EWMH: the request comes from a pager-like tool acting for the user, which
// window managers honour without focus-stealing checks.
constexpr uint32_t kSourcePager = 2;
constexpr uint32_t kGravityNorthWest = 1;
constexpr uint32_t kMoveResizeXYWH = 0xF00;  // x, y, width and height given
constexpr uint8_t kMiddleButton = 2;

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
Reply<T> owned(T* reply) {
  return Reply<T>(reply, &std::free);
}

class Connection {
 public:
  Connection() {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return;
    connection_ = xcb_connect(nullptr, nullptr);
    if (connection_ && xcb_connection_has_error(connection_)) {
      xcb_disconnect(connection_);
      connection_ = nullptr;
    }
  }
  ~Connection() {
    if (connection_) xcb_disconnect(connection_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  explicit operator bool() const { return connection_ != nullptr; }
  xcb_connection_t* get() const { return connection_; }

  xcb_atom_t atom(const char* name) const {
    auto reply = owned(xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, static_cast<uint16_t>(std::strlen(name)), name),
        nullptr));
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  }

  // The 32-bit values of a property; no value when the window has none.
  std::optional<std::vector<uint32_t>> property(xcb_window_t window, xcb_atom_t name,
                                                xcb_atom_t type) const {
    auto reply = owned(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, name, type, 0, 1024), nullptr));
    if (!reply || reply->format != 32 || reply->type != type) return std::nullopt;
    const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    return std::vector<uint32_t>(values, values + count);
  }

  // The window's root; no value when the window does not exist.
  std::optional<xcb_window_t> rootOf(xcb_window_t window) const {
    auto reply = owned(xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr));
    if (!reply) return std::nullopt;
    return reply->root;
  }

  std::optional<uint8_t> mapState(xcb_window_t window) const {
    auto reply = owned(xcb_get_window_attributes_reply(
        connection_, xcb_get_window_attributes(connection_, window), nullptr));
    if (!reply) return std::nullopt;
    return reply->map_state;
  }

  // Whether a running EWMH window manager says it supports the hint.
  bool windowManagerSupports(xcb_window_t root, const char* hint) const {
    const xcb_atom_t check = atom("_NET_SUPPORTING_WM_CHECK");
    const auto rootCheck = property(root, check, XCB_ATOM_WINDOW);
    if (!rootCheck || rootCheck->empty()) return false;
    // A window manager that died leaves the root's property behind; its
    // check window, which names itself, goes with it.
    const auto selfCheck = property((*rootCheck)[0], check, XCB_ATOM_WINDOW);
    if (!selfCheck || selfCheck->empty() || (*selfCheck)[0] != (*rootCheck)[0]) return false;
    const auto supported = property(root, atom("_NET_SUPPORTED"), XCB_ATOM_ATOM);
    if (!supported) return false;
    const xcb_atom_t wanted = atom(hint);
    for (const uint32_t value : *supported) {
      if (value == wanted) return true;
    }
    return false;
  }

  // A client message to the root window, the way EWMH requests travel.
  void askWindowManager(xcb_window_t root, xcb_window_t window, const char* request,
                        const uint32_t (&data)[5]) const {
    xcb_client_message_event_t event;
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom(request);
    for (int i = 0; i < 5; ++i) event.data.data32[i] = data[i];
    xcb_send_event(connection_, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
  }

  // Restacks on top. Under a window manager the request reaches it instead.
  void raise(xcb_window_t window) const {
    const uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(connection_, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
  }

  // Sends what is queued and tells whether the server refused any of it.
  bool sync() const {
    auto reply = owned(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    return reply && !xcb_connection_has_error(connection_);
  }

 private:
  xcb_connection_t* connection_ = nullptr;
};

bool checked(xcb_connection_t* connection, xcb_void_cookie_t cookie) {
  xcb_generic_error_t* error = xcb_request_check(connection, cookie);
  std::free(error);
  return error == nullptr;
}

}  // namespace

WindowHandle handleOfDesktopWindow(DesktopWindowId window) {
  return (window & kNotDesktopIdBits) == 0 ? window : 0;
}

DesktopWindowId desktopWindowOf(WindowHandle window) {
  if (window == 0) return 0;
  if ((window & kNotDesktopIdBits) == 0) return window;
  if ((window & kMessageWindowHandleBit) == 0) return 0;
  const auto entry = detail::liveWindowEntry(window);
  return entry ? entry->desktopWindow : 0;
}

bool activateDesktopWindow(DesktopWindowId window) {
  const Connection x;
  if (!x || window == 0) return false;
  const auto root = x.rootOf(window);
  const auto state = x.mapState(window);
  if (!root || !state) return false;
  if (x.windowManagerSupports(*root, "_NET_ACTIVE_WINDOW")) {
    x.raise(window);
    x.askWindowManager(*root, window, "_NET_ACTIVE_WINDOW", {kSourcePager, XCB_CURRENT_TIME, 0, 0, 0});
    return x.sync();
  }
  // Nobody manages the desktop: only a shown window can take the focus.
  if (*state != XCB_MAP_STATE_VIEWABLE) return false;
  x.raise(window);
  return checked(x.get(), xcb_set_input_focus_checked(x.get(), XCB_INPUT_FOCUS_PARENT, window,
                                                      XCB_CURRENT_TIME));
}

bool placeDesktopWindowOnTop(DesktopWindowId window, int x, int y, int width, int height) {
  const Connection connection;
  if (!connection || window == 0 || width <= 0 || height <= 0) return false;
  const auto root = connection.rootOf(window);
  if (!root) return false;
  if (connection.windowManagerSupports(*root, "_NET_MOVERESIZE_WINDOW")) {
    const uint32_t flags = kGravityNorthWest | kMoveResizeXYWH | (kSourcePager << 12);
    connection.askWindowManager(*root, window, "_NET_MOVERESIZE_WINDOW",
                                {flags, static_cast<uint32_t>(x), static_cast<uint32_t>(y),
                                 static_cast<uint32_t>(width), static_cast<uint32_t>(height)});
    connection.raise(window);
    return connection.sync();
  }
  const uint16_t mask = XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                        XCB_CONFIG_WINDOW_HEIGHT | XCB_CONFIG_WINDOW_STACK_MODE;
  const uint32_t values[] = {static_cast<uint32_t>(x), static_cast<uint32_t>(y),
                             static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                             XCB_STACK_MODE_ABOVE};
  return checked(connection.get(),
                 xcb_configure_window_checked(connection.get(), window, mask, values));
}

bool sendMiddleButtonRelease(DesktopWindowId window) {
  const Connection x;
  if (!x || window == 0) return false;
  const auto root = x.rootOf(window);
  if (!root) return false;
  auto origin = owned(xcb_translate_coordinates_reply(
      x.get(), xcb_translate_coordinates(x.get(), window, *root, 0, 0), nullptr));
  xcb_button_release_event_t event;
  std::memset(&event, 0, sizeof event);
  event.response_type = XCB_BUTTON_RELEASE;
  event.detail = kMiddleButton;
  event.time = XCB_CURRENT_TIME;
  event.root = *root;
  event.event = window;
  event.child = XCB_NONE;
  event.root_x = origin ? origin->dst_x : 0;
  event.root_y = origin ? origin->dst_y : 0;
  event.same_screen = 1;
  // No event mask: the event goes to the program that made the window, as a
  // posted window message goes to its owner.
  return checked(x.get(), xcb_send_event_checked(x.get(), 0, window, XCB_EVENT_MASK_NO_EVENT,
                                                 reinterpret_cast<const char*>(&event)));
}

bool bringWindowToFront(WindowHandle window) {
  bool done = false;
  if ((window & kMessageWindowHandleBit) != 0 && windowExists(window)) done = setForegroundWindow(window);
  if (const DesktopWindowId desktop = desktopWindowOf(window)) {
    done = activateDesktopWindow(desktop) || done;
  }
  return done;
}

}  // namespace platform
