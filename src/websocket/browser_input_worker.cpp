#include "websocket/browser_input_worker.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/foreground.h"
#include "core/log.h"
#include "core/shell_message.h"
#include "core/window_commands.h"
#include "platform/message_window.h"

namespace {

std::mutex queueMutex;
std::condition_variable queueChanged;
BrowserInputQueue queue;
bool running = false;
// One log line per stall rather than one per dropped input.
bool dropReported = false;
std::thread worker;

// The own-browser capture's control window while an own-browser tile
// plays, else the off-screen browser's window.
platform::WindowHandle pageWindow() {
  if (const platform::WindowHandle own = platform::findWindow(kOwnBrowserControlWindow)) return own;
  return externalBrowserWindow();
}

void deliver(const BrowserInput& input) {
  bringTargetToFront();
  if (!input.message && input.text.empty()) return;
  const platform::WindowHandle window = pageWindow();
  if (window == 0) return;
  if (input.message) {
    const ShellCopyDataMessage message{kShellPostMessage,
                                       static_cast<int32_t>(input.message->message),
                                       input.message->wParam, input.message->lParam, 0};
    const auto bytes = message.encode();
    platform::sendCopyData(window, 0, kShellMessageId, bytes.data(), bytes.size());
  }
  if (!input.text.empty()) {
    platform::sendCopyData(window, 0, kBrowserTextId, input.text.data(), input.text.size());
  }
}

void work() {
  std::unique_lock lock(queueMutex);
  while (true) {
    queueChanged.wait(lock, [] { return !running || queue.size() > 0; });
    if (!running) return;
    const std::optional<BrowserInput> input = queue.pop();
    if (queue.size() == 0) dropReported = false;
    lock.unlock();
    if (input) deliver(*input);
    lock.lock();
  }
}

}  // namespace

void startBrowserInputWorker() {
  stopBrowserInputWorker();
  std::lock_guard lock(queueMutex);
  queue = BrowserInputQueue{};
  dropReported = false;
  running = true;
  worker = std::thread(work);
}

void stopBrowserInputWorker() {
  {
    std::lock_guard lock(queueMutex);
    running = false;
  }
  queueChanged.notify_all();
  if (worker.joinable()) worker.join();
}

void queueBrowserInput(const BrowserInput& input) {
  bool report = false;
  {
    std::lock_guard lock(queueMutex);
    if (!running) return;
    if (!queue.push(input) && !dropReported) report = dropReported = true;
  }
  queueChanged.notify_one();
  if (report) {
    writeLog("browser control: the browser is slow to answer, dropped an older mouse input");
  }
}
