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
#include "platform/shared_bytes.h"

// Sends capture messages to one of the main program's sink windows (found by
// class and title, looked up again when a send fails).
namespace capture {

class SinkSender {
 public:
  SinkSender(std::string className, std::string title);
  // The sink's answer; no value when it does not exist or did not answer.
  std::optional<platform::LResult> send(uint32_t dwData, const std::vector<uint8_t>& bytes);
  std::optional<platform::LResult> send(uint32_t dwData, const platform::SharedBytes& bytes);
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
// Pictures are built in shared memory (spareBuffer), which the sink copies
// out of; small messages (sound) go as they are.
class QueuedSinkSender {
 public:
  QueuedSinkSender(std::string className, std::string title, std::size_t maxQueued);
  ~QueuedSinkSender();  // sends nothing more; waits for the message in flight
  QueuedSinkSender(const QueuedSinkSender&) = delete;
  QueuedSinkSender& operator=(const QueuedSinkSender&) = delete;

  void post(uint32_t dwData, std::vector<uint8_t> bytes);
  void post(uint32_t dwData, platform::SharedBytes bytes);
  // The shared memory of a message sent (or dropped) before, to build the
  // next one in without mapping new memory; empty when there is none.
  platform::SharedBytes spareBuffer();
  int64_t droppedCount() const;
  // Whether the last send reached the sink (true before the first).
  bool reaching() const { return reaching_; }

 private:
  struct Message {
    uint32_t dwData = 0;
    std::vector<uint8_t> plain;
    platform::SharedBytes shared;  // used when not empty
  };
  void queue(Message message);
  void run();
  void keepSpare(platform::SharedBytes bytes);  // the lock held
  SinkSender sender_;
  std::size_t maxQueued_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Message> queue_;
  std::vector<platform::SharedBytes> spares_;
  bool stopping_ = false;
  int64_t dropped_ = 0;
  std::atomic<bool> reaching_{true};
  std::thread thread_;
};

}  // namespace capture
