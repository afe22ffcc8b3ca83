/*
 * Keeps one browser process available for web pages and watches it from outside, through its
 * window and the messages it sends. start launches it without waiting, while sendHomeStarting
 * sends it home and, when that fails, launches it again and waits for the new window. Launches run
 * on the main loop, which records the process id that a later restart compares. A message about a
 * crashing page switches to the idle address and marks the output until forgetPageCrashes clears
 * the mark.
 */
#include "control/offscreen_browser.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include "control/web_content_address.h"
#include "core/capture_messages.h"
#include "core/log.h"
#include "core/output_reasons.h"
#include "core/shell_message.h"
#include "platform/clock.h"
#include "platform/main_loop.h"
#include "platform/message_window.h"
#include "platform/process.h"
#include "platform/paths.h"

namespace {

constexpr const char* kBrowserProgram = "chromium/chrome";
constexpr int64_t kStartWaitMs = 30000;

// Both the reason reported and the text forgetPageCrashes looks for, so the two must stay the
// same.
constexpr const char* kPageKeptCrashing = "The page kept crashing";

// The browser is a program of its own that tells nothing when its window is
// there: its window is looked for every 50 ms until the deadline.
bool waitForWindow() {
  const int64_t deadline = clockMs() + kStartWaitMs;
  while (clockMs() < deadline) {
    if (externalBrowserWindow() != 0) return true;
    platform::reapChildren();
    sleepMs(50);
  }
  return false;
}

}  // namespace

OffscreenBrowser::OffscreenBrowser() = default;

OffscreenBrowser::~OffscreenBrowser() = default;

bool OffscreenBrowser::installed() {
  return access(platform::installedFilePath(kBrowserProgram).c_str(), X_OK) == 0;
}

void OffscreenBrowser::openStatusWindow() {
  std::call_once(statusOpened_, [this] {
    statusWindow_ = std::make_unique<platform::MessageWindow>(
        kBrowserStatusClass, kBrowserStatusTitle,
        [this](const platform::IncomingMessage& message) -> platform::LResult {
          if (message.message != platform::kMsgCopyData || message.dwData != kPageKeptCrashingId)
            return 0;
          writeLog("The off-screen browser's page kept crashing; showing the idle page");
          reportOutputReason(pageOutput_.load(), kPageKeptCrashing);
          // The address is set first, because the home page leads on to whatever address is set by
          // then.
          address_.set(idlePageAddress());
          sendBrowserHome();
          return 1;
        },
        platform::Dispatch::Listener);
    if (statusWindow_->handle() == 0) writeLog("Could not open the off-screen browser's status window");
  });
}

void OffscreenBrowser::forgetPageCrashes() {
  const int output = pageOutput_.load();
  // A different reason set on this output in the meantime stays.
  if (outputReason(output) == kPageKeptCrashing) clearOutputReason(output);
}

void OffscreenBrowser::launchOnMainThread() {
  platform::runOnMainLoop([this] {
    const auto pid = platform::launchProgram(kBrowserProgram, {}, platform::ShowMode::Hidden);
    if (!pid) {
      writeLogText("Could not start ", kBrowserProgram);
      return;
    }
    pid_.store(*pid);
  });
}

void OffscreenBrowser::start() {
  openStatusWindow();
  std::lock_guard lock(startMutex_);
  if (externalBrowserWindow() == 0) launchOnMainThread();
}

bool OffscreenBrowser::sendHomeStarting() {
  if (sendBrowserHome()) return true;
  std::lock_guard lock(startMutex_);
  const platform::WindowHandle window = externalBrowserWindow();
  if (window != 0) {
    // Its window exists but did not take the message: it hangs.
    const auto pid = static_cast<int>(platform::windowProcessId(window));
    writeLog("The off-screen browser does not answer; starting it again");
    // The window may belong to a process not launched here, so only the recorded pid is killed;
    // kill with 0 would signal this program's own process group.
    if (pid > 0 && pid == pid_.load()) kill(pid, SIGKILL);
    // The same for the ended browser's window to go.
    const int64_t deadline = clockMs() + 5000;
    while (externalBrowserWindow() != 0 && clockMs() < deadline) sleepMs(50);
  } else {
    writeLog("The off-screen browser is not running; starting it again");
  }
  platform::reapChildren();
  launchOnMainThread();
  // A failed launch shows only here, as a window that never comes. startMutex_ stays held, so
  // after a hang another start can wait about 35 s: 5 for the old window and 30 for the new.
  if (!waitForWindow()) {
    writeLog("The off-screen browser did not start");
    return false;
  }
  return sendBrowserHome();
}
