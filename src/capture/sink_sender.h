#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/message_window.h"

// Sends capture messages to one of the main program's sink windows (found by
// class and title, looked up again when a send fails).
namespace capture {

class SinkSender {
 public:
  SinkSender(std::string className, std::string title);
  // The sink's answer; no value when it does not exist or did not answer.
  std::optional<platform::LResult> send(uint32_t dwData, const std::vector<uint8_t>& bytes);
  bool sinkExists();

 private:
  platform::WindowHandle window();
  std::string className_;
  std::string title_;
  platform::WindowHandle window_ = 0;
  int64_t nextLookupMs_ = 0;
};

// The same on a thread of its own, so the capture never waits for the
// receiver: at most maxQueued messages wait; when full the oldest goes.
class QueuedSinkSender {
 public:
  QueuedSinkSender(std::string className, std::string title, std::size_t maxQueued);
  ~QueuedSinkSender();  // sends nothing more; waits for the message in flight
  QueuedSinkSender(const QueuedSinkSender&) = delete;
  QueuedSinkSender& operator=(const QueuedSinkSender&) = delete;

  void post(uint32_t dwData, std::vector<uint8_t> bytes);
  // A buffer of a message sent (or dropped) before, to build the next one in
  // without allocating again; empty when there is none.
  std::vector<uint8_t> spareBuffer();
  int64_t droppedCount() const;
  // Whether the last send reached the sink (true before the first).
  bool reaching() const { return reaching_; }

 private:
  void run();
  void keepSpare(std::vector<uint8_t> bytes);  // the lock held
  SinkSender sender_;
  std::size_t maxQueued_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::pair<uint32_t, std::vector<uint8_t>>> queue_;
  std::vector<std::vector<uint8_t>> spares_;
  bool stopping_ = false;
  int64_t dropped_ = 0;
  std::atomic<bool> reaching_{true};
  std::thread thread_;
};

}  // namespace capture
