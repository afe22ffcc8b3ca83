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

}  // namespace

void BrowserInputWorker::work() {
  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock, [this] { return !running_ || queue_.size() > 0; });
    if (!running_) return;
    const std::optional<BrowserInput> input = queue_.pop();
    if (queue_.size() == 0) dropReported_ = false;
    lock.unlock();
    if (input) deliver(*input);
    lock.lock();
  }
}

void BrowserInputWorker::start() {
  stop();
  std::lock_guard lock(mutex_);
  queue_ = BrowserInputQueue{};
  dropReported_ = false;
  running_ = true;
  worker_ = std::thread([this] { work(); });
}

void BrowserInputWorker::stop() {
  {
    std::lock_guard lock(mutex_);
    running_ = false;
  }
  changed_.notify_all();
  if (worker_.joinable()) worker_.join();
}

void BrowserInputWorker::queue(const BrowserInput& input) {
  bool report = false;
  {
    std::lock_guard lock(mutex_);
    if (!running_) return;
    if (!queue_.push(input) && !dropReported_) report = dropReported_ = true;
  }
  changed_.notify_one();
  if (report) {
    writeLog("browser control: the browser is slow to answer, dropped an older mouse input");
  }
}
