/*
 * Turns messages sent to the shell into actions on its ShellWindow or on the window whose handle
 * is in wParam. handleShellMessage picks the action by message number and answers 0 on every path,
 * so the result does not tell a sender whether anything was done.
 */
#include "shell/shell_messages.h"

#include "core/shell_message.h"
#include "platform/desktop_window.h"
#include "shell/shell_window.h"

namespace {

constexpr int kCaptureX = 32;
constexpr int kCaptureY = 32;
constexpr int kCaptureWidth = 1280;
constexpr int kCaptureHeight = 720;

platform::WindowHandle windowParameter(const platform::IncomingMessage& message) {
  return static_cast<platform::WindowHandle>(message.wParam);
}

void bringCaptureBrowserForward(platform::WindowHandle window, bool place) {
  platform::bringWindowToFront(window);
  // Raising the window happens in either case; only placing it needs the desktop id. The placed
  // window covers x 32 to 1311 and y 32 to 751.
  if (!place) return;
  const platform::DesktopWindowId desktop = platform::desktopWindowOf(window);
  platform::placeDesktopWindowOnTop(desktop, kCaptureX, kCaptureY, kCaptureWidth, kCaptureHeight);
  platform::sendMiddleButtonRelease(desktop);
}

}  // namespace

platform::LResult handleShellMessage(ShellWindow& window, const platform::IncomingMessage& message) {
  switch (message.message) {
    case platform::kMsgCopyData: {
      const auto shellMessage = ShellCopyDataMessage::decode(message.data.data(), message.data.size());
      // Data that does not decode gives an empty result, which must be tested before the code is
      // read.
      if (shellMessage && shellMessage->code == kShellToForeground) {
        platform::bringWindowToFront(windowParameter(message));
      }
      return 0;
    }
    case kMsgBrowserToFront:
      bringCaptureBrowserForward(windowParameter(message), message.lParam == 1);
      return 0;
    case platform::kMsgShowWindow:
      if (message.wParam != 0) {
        window.showInterface();
      } else {
        window.hideInterface();
      }
      return 0;
    case platform::kMsgActivate:
      window.bringToFront();
      return 0;
    case platform::kMsgClose:
      window.closeForQuit();
      return 0;
    default:
      return 0;
  }
}
