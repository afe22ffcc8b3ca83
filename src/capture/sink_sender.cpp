/*
 * Delivers capture messages to a window found by class and title, either directly on the caller's
 * thread or through a bounded queue drained by one worker thread. post() queues a message and
 * wakes run(), which takes it out under mutex_ and sends it with the lock released. Shared buffers
 * of sent or dropped messages go to a small spare list, from which spareBuffer() hands them out
 * again. The lookup state in SinkSender has no lock; in the queued form the worker alone uses it.
 */
#include "capture/sink_sender.h"

#include "platform/clock.h"

namespace capture {
namespace {

// A missing sink is looked for again at most this often.
constexpr int64_t kLookupIntervalMs = 250;
// Buffers kept for reuse.
constexpr std::size_t kMaxSpares = 2;

}  // namespace

SinkSender::SinkSender(std::string className, std::string title)
    : className_(std::move(className)), title_(std::move(title)) {}

platform::WindowHandle SinkSender::window() {
  if (window_ != 0) return window_;
  const int64_t now = clockMs();
  if (now < nextLookupMs_) return 0;
  // Set before the search, so a lookup that fails at 1000 ms makes calls up to 1249 ms return 0
  // without searching again.
  nextLookupMs_ = now + kLookupIntervalMs;
  window_ = platform::findWindow(className_, title_);
  return window_;
}

std::optional<platform::LResult> SinkSender::send(uint32_t dwData,
                                                  const std::vector<uint8_t>& bytes) {
  const platform::WindowHandle target = window();
  if (target == 0) return std::nullopt;
  const auto result = platform::sendCopyData(target, 0, dwData, bytes.data(), bytes.size());
  if (!result) window_ = 0;  // gone, or hung: look it up again next time
  return result;
}

std::optional<platform::LResult> SinkSender::send(uint32_t dwData,
                                                  const platform::SharedBytes& bytes) {
  const platform::WindowHandle target = window();
  if (target == 0) return std::nullopt;
  const auto result = platform::sendCopyData(target, 0, dwData, bytes);
  if (!result) window_ = 0;
  return result;
}

bool SinkSender::sinkExists() { return window() != 0; }

QueuedSinkSender::QueuedSinkSender(std::string className, std::string title,
                                   std::size_t maxQueued)
    : sender_(std::move(className), std::move(title)), maxQueued_(maxQueued) {
  // Started in the body, when the members run() uses have all been constructed.
  thread_ = std::thread([this] { run(); });
}

QueuedSinkSender::~QueuedSinkSender() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    queue_.clear();
  }
  wake_.notify_all();
  thread_.join();
}

void QueuedSinkSender::post(uint32_t dwData, std::vector<uint8_t> bytes) {
  queue({dwData, std::move(bytes), {}});
}

void QueuedSinkSender::post(uint32_t dwData, platform::SharedBytes bytes) {
  queue({dwData, {}, std::move(bytes)});
}

void QueuedSinkSender::queue(Message message) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    // With a limit of 2 and two messages waiting, the older one goes. The empty test ends the loop
    // when the limit is 0; the new message is still queued then.
    while (queue_.size() >= maxQueued_ && !queue_.empty()) {
      keepSpare(std::move(queue_.front().shared));
      queue_.pop_front();
      ++dropped_;
    }
    queue_.push_back(std::move(message));
  }
  wake_.notify_one();
}

platform::SharedBytes QueuedSinkSender::spareBuffer() {
  std::lock_guard lock(mutex_);
  if (spares_.empty()) return {};
  platform::SharedBytes spare = std::move(spares_.back());
  spares_.pop_back();
  return spare;
}

void QueuedSinkSender::keepSpare(platform::SharedBytes bytes) {
  // Plain messages arrive here with an empty buffer, which is ignored. A buffer beyond the limit
  // is released with the parameter.
  if (!bytes.empty() && spares_.size() < kMaxSpares) spares_.push_back(std::move(bytes));
}

int64_t QueuedSinkSender::droppedCount() const {
  std::lock_guard lock(mutex_);
  return dropped_;
}

void QueuedSinkSender::run() {
  for (;;) {
    Message message;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      // Tested before the queue, so nothing more is sent once the destructor has set the flag.
      if (stopping_) return;
      message = std::move(queue_.front());
      queue_.pop_front();
    }
    // Sent without the lock, so post() and spareBuffer() can go on during a slow delivery.
    const auto result = message.shared.empty() ? sender_.send(message.dwData, message.plain)
                                               : sender_.send(message.dwData, message.shared);
    reaching_ = result.has_value();
    std::lock_guard lock(mutex_);
    keepSpare(std::move(message.shared));
  }
}

}  // namespace capture
