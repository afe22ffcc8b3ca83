/*
 * Watches one browser window from a thread with its own xcb connection, and tells the control
 * window each time the window goes from shown to minimised. The thread ends when the window is
 * destroyed, its process is gone, the connection fails or the destructor asks it to stop. The
 * destructor and the thread work together through stopping_, finished_ and the eventfd that
 * interrupts the poll.
 */
#include "capture/hook/window_watch.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "capture/hook/hook_api.h"
#include "platform/message_window.h"

namespace {

// The longest wait between checks. The end of the process brings no event by itself, and xcb may
// already hold events it read along with a reply, which poll on the socket cannot see.
constexpr int kPollMs = 250;
constexpr uint32_t kIconicState = 3;  // ICCCM WM_STATE

xcb_atom_t atom(xcb_connection_t* x, const char* name) {
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      x, xcb_intern_atom(x, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t value = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  std::free(reply);
  return value;
}

// The 32-bit values of a window property; empty when it has none.
std::basic_string<uint32_t> cardinals(xcb_connection_t* x, xcb_window_t window, xcb_atom_t name) {
  // The 64 counts 32-bit units, so at most 64 values are read.
  xcb_get_property_reply_t* reply = xcb_get_property_reply(
      x, xcb_get_property(x, 0, window, name, XCB_GET_PROPERTY_TYPE_ANY, 0, 64), nullptr);
  std::basic_string<uint32_t> values;
  if (reply && reply->format == 32) {
    const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply));
    // The length is in bytes: 8 bytes give 2 values.
    values.assign(data, data + xcb_get_property_value_length(reply) / 4);
  }
  std::free(reply);
  return values;
}

struct Atoms {
  xcb_atom_t wmState, netWmState, hidden, pid;
};

bool minimised(xcb_connection_t* x, xcb_window_t window, const Atoms& atoms) {
  const auto state = cardinals(x, window, atoms.wmState);
  if (!state.empty() && state[0] == kIconicState) return true;
  // Some window managers mark a minimised window only here, so either sign is enough.
  return cardinals(x, window, atoms.netWmState).find(atoms.hidden) != std::basic_string<uint32_t>::npos;
}

// Signal 0 only tests whether the process exists. A refusal (EPERM) still means it is there, and
// pid 0, used when the window names no process, never counts as gone.
bool processGone(uint32_t pid) { return pid != 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; }

}  // namespace

WindowWatch::WindowWatch(unsigned long window, uint32_t controlWindow)
    : window_(window), controlWindow_(controlWindow), wakeFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  thread_ = std::thread([this] { run(); });
}

WindowWatch::~WindowWatch() {
  stopping_ = true;
  const uint64_t one = 1;
  // Makes the eventfd readable, so a waiting poll returns at once instead of after up to 250 ms.
  [[maybe_unused]] const ssize_t ignored = write(wakeFd_, &one, sizeof one);
  // The thread may be waiting for the control window to answer a 2025,
  // whose thread may be the one ending the watch: it gets a moment, then is
  // left to finish by itself (the library is never unmapped, so its code
  // stays).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  while (!finished_ && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (finished_) {
    thread_.join();
    close(wakeFd_);
  } else {
    thread_.detach();
  }
}

void WindowWatch::run() {
  xcb_connection_t* x = xcb_connect(nullptr, nullptr);
  const auto window = static_cast<xcb_window_t>(window_);
  // xcb_connect returns an object even on failure, and that too must be disconnected. closed_ is
  // not set, so a failed start is not reported as a closed window.
  if (xcb_connection_has_error(x)) {
    xcb_disconnect(x);
    finished_ = true;
    return;
  }
  const Atoms atoms{atom(x, "WM_STATE"), atom(x, "_NET_WM_STATE"), atom(x, "_NET_WM_STATE_HIDDEN"),
                    atom(x, "_NET_WM_PID")};
  const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
  // Waits for the server's answer, so events are selected before the state is first read and a
  // change in between is not lost.
  xcb_generic_error_t* error =
      xcb_request_check(x, xcb_change_window_attributes_checked(x, window, XCB_CW_EVENT_MASK, &mask));
  if (error) {
    closed_ = true;  // no such window (any more)
    std::free(error);
  }
  const auto pids = cardinals(x, window, atoms.pid);
  const uint32_t pid = pids.empty() ? 0 : pids[0];
  // A window that is minimised from the start sends no message until it has been restored and
  // minimised again.
  bool wasMinimised = !closed_ && minimised(x, window, atoms);
  while (!stopping_ && !closed_) {
    pollfd watched[2] = {{xcb_get_file_descriptor(x), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    poll(watched, 2, kPollMs);
    bool stateChanged = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(x)) {
      // The top bit only marks events sent by another client.
      const uint8_t type = event->response_type & 0x7f;
      if (type == XCB_DESTROY_NOTIFY &&
          reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window == window) {
        closed_ = true;
      } else if (type == XCB_PROPERTY_NOTIFY) {
        const auto* property = reinterpret_cast<xcb_property_notify_event_t*>(event);
        stateChanged |= property->atom == atoms.wmState || property->atom == atoms.netWmState;
      } else if (type == XCB_UNMAP_NOTIFY || type == XCB_MAP_NOTIFY) {
        stateChanged = true;
      }
      std::free(event);
    }
    if (xcb_connection_has_error(x) || processGone(pid)) closed_ = true;
    if (closed_ || !stateChanged) continue;
    const bool now = minimised(x, window, atoms);
    // Minimising can change both properties in separate rounds; only the first round that finds it
    // minimised sends the message.
    if (now && !wasMinimised && !stopping_) {
      platform::sendMessage(controlWindow_, kMsgBrowserToFront, window_, 0);
    }
    wasMinimised = now;
  }
  xcb_disconnect(x);
  finished_ = true;
}
