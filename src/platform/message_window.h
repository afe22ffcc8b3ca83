#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Named windows between programs. Each window is a Unix-domain socket in the
// per-user runtime folder; it is found by class name and title, and messages
// to it are sent synchronously: the sender waits for the receiver's result.
// A window reads several senders' messages at once (a sender that connects
// and sends nothing delays no other); its handler takes them one at a time.
namespace platform {

class SharedBytes;

// Opaque 32-bit window handle; 0 is "no window". Handles are random, so a
// handle is not handed out again soon; a message window's handle always has
// bit 31 set (handles without it stand for desktop windows, see
// platform/desktop_window.h).
using WindowHandle = uint32_t;
using LResult = int64_t;
constexpr WindowHandle kMessageWindowHandleBit = 0x80000000u;

// Message numbers of the window protocol that the programs share.
constexpr uint32_t kMsgActivate = 6;
constexpr uint32_t kMsgClose = 0x0010;
constexpr uint32_t kMsgShowWindow = 0x0018;
constexpr uint32_t kMsgCopyData = 0x004A;
constexpr uint32_t kMsgAppCommand = 0x0319;
constexpr uint32_t kMsgMouseMove = 0x0200;
constexpr uint32_t kMsgLeftButtonDown = 0x0201;
constexpr uint32_t kMsgLeftButtonUp = 0x0202;

struct IncomingMessage {
  uint32_t message = 0;  // kMsgCopyData for copy-data
  uint64_t wParam = 0;
  int64_t lParam = 0;
  uint32_t dwData = 0;             // copy-data only
  std::vector<uint8_t> data;       // copy-data only
};

// Where a window's messages are handled.
// MainLoop: messages wait for the main thread, as window messages wait for
// their thread: they are handled while the main loop runs, or while the main
// thread itself waits in a send (so two programs may send to each other);
// a send from the main thread to such a window of its own calls the handler
// directly. A program that never runs the loop uses Listener.
enum class Dispatch {
  MainLoop,  // on the main loop's thread (the usual case for a program's windows)
  Listener,  // on threads of the window's own, one message at a time
};

class MessageWindow {
 public:
  using Handler = std::function<LResult(const IncomingMessage&)>;

  // Registers the window; handle() is 0 when that failed.
  MessageWindow(std::string className, std::string title, Handler handler,
                Dispatch dispatch = Dispatch::MainLoop);
  // The window goes away: it is no longer found, and messages still waiting
  // for it are not delivered (their senders get no value).
  ~MessageWindow();
  MessageWindow(const MessageWindow&) = delete;
  MessageWindow& operator=(const MessageWindow&) = delete;

  WindowHandle handle() const;
  // Names the X11 window that shows this window on the desktop, so that other
  // programs can raise or move it (platform/desktop_window.h).
  bool attachDesktopWindow(uint32_t desktopWindow);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Finds a window of the class (and, when given, the title); the newest when
// several match. 0 when none. Windows of programs that died are not found.
WindowHandle findWindow(std::string_view className,
                        std::optional<std::string_view> title = std::nullopt);
bool windowExists(WindowHandle window);
// The process id of the window's owner, 0 when unknown.
uint32_t windowProcessId(WindowHandle window);

// Synchronous sends. No value when the window does not exist or the
// connection failed (then nothing was delivered), or when the window did not
// answer within 10 s (a message still waiting for its handler by then is
// dropped). Copy-data carries at most 16 MiB.
std::optional<LResult> sendMessage(WindowHandle window, uint32_t message, uint64_t wParam,
                                   int64_t lParam);
std::optional<LResult> sendCopyData(WindowHandle window, uint64_t wParam, uint32_t dwData,
                                    const void* data, std::size_t size);
// The same for bytes built in shared memory: the receiver copies them out of
// it, so they do not pass through the socket. The memory may be changed
// again once this returns.
std::optional<LResult> sendCopyData(WindowHandle window, uint64_t wParam, uint32_t dwData,
                                    const SharedBytes& bytes);

// The foreground window as far as this layer knows it: the window that was
// last made foreground through setForegroundWindow by any program (0: none).
WindowHandle foregroundWindow();
// Asks the window's owner to raise and focus it (kMsgActivate), and records
// it as the foreground window.
bool setForegroundWindow(WindowHandle window);

}  // namespace platform
