#include "websocket/browser_input_worker.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/foreground.h"
#include "core/log.h"
#include "core/shell_message.h"

namespace {

std::mutex queueMutex;
std::condition_variable queueChanged;
BrowserInputQueue queue;
bool running = false;
// One log line per stall rather than one per dropped input.
bool dropReported = false;
std::thread worker;

void deliver(const BrowserInput& input) {
  bringTargetToFront();
  if (input.mouse) {
    sendShellMessage(kShellPostMessage, static_cast<int32_t>(input.mouse->message),
                     input.mouse->wParam, input.mouse->lParam, 0);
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
