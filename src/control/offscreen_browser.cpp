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

std::mutex g_startMutex;  // one start at a time
std::atomic<int> g_browserPid{0};

// One browser for the program, so one output shows its page.
std::atomic<int> pageOutput{1};
constexpr const char* kPageKeptCrashing = "The page kept crashing";

platform::LResult onBrowserStatus(const platform::IncomingMessage& message) {
  if (message.message != platform::kMsgCopyData || message.dwData != kPageKeptCrashingId) return 0;
  writeLog("The off-screen browser's page kept crashing; showing the idle page");
  reportOutputReason(pageOutput.load(), kPageKeptCrashing);
  setWebContentAddress(idlePageAddress());
  sendBrowserHome();
  return 1;
}

void launchOnMainThread() {
  platform::runOnMainLoop([] {
    const auto pid = platform::launchProgram(kBrowserProgram, {}, platform::ShowMode::Hidden);
    if (!pid) {
      writeLogText("Could not start ", kBrowserProgram);
      return;
    }
    g_browserPid.store(*pid);
  });
}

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

bool offscreenBrowserInstalled() {
  return access(platform::installedFilePath(kBrowserProgram).c_str(), X_OK) == 0;
}

// It lives as long as the program: the browser may tell at any time.
void openBrowserStatusWindow() {
  static std::once_flag opened;
  std::call_once(opened, [] {
    static platform::MessageWindow window(kBrowserStatusClass, kBrowserStatusTitle, onBrowserStatus,
                                          platform::Dispatch::Listener);
    if (window.handle() == 0) writeLog("Could not open the off-screen browser's status window");
  });
}

void forgetPageCrashes() {
  const int output = pageOutput.load();
  if (outputReason(output) == kPageKeptCrashing) clearOutputReason(output);
}

void setBrowserPageOutput(int output) { pageOutput.store(output); }

void startOffscreenBrowser() {
  openBrowserStatusWindow();
  std::lock_guard lock(g_startMutex);
  if (externalBrowserWindow() == 0) launchOnMainThread();
}

bool sendBrowserHomeStartingBrowser() {
  if (sendBrowserHome()) return true;
  std::lock_guard lock(g_startMutex);
  const platform::WindowHandle window = externalBrowserWindow();
  if (window != 0) {
    // Its window exists but did not take the message: it hangs.
    const auto pid = static_cast<int>(platform::windowProcessId(window));
    writeLog("The off-screen browser does not answer; starting it again");
    if (pid > 0 && pid == g_browserPid.load()) kill(pid, SIGKILL);
    // The same for the ended browser's window to go.
    const int64_t deadline = clockMs() + 5000;
    while (externalBrowserWindow() != 0 && clockMs() < deadline) sleepMs(50);
  } else {
    writeLog("The off-screen browser is not running; starting it again");
  }
  platform::reapChildren();
  launchOnMainThread();
  if (!waitForWindow()) {
    writeLog("The off-screen browser did not start");
    return false;
  }
  return sendBrowserHome();
}
