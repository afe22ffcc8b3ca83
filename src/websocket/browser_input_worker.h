#pragma once
#include <condition_variable>
#include <mutex>
#include <thread>

#include "websocket/browser_input_queue.h"

// The thread that delivers browser-control input to the foreground target
// and the external browser. Their sends may wait seconds for a hung
// receiver, so they never run on the WebSocket service thread.
class BrowserInputWorker {
 public:
  BrowserInputWorker() = default;
  BrowserInputWorker(const BrowserInputWorker&) = delete;
  BrowserInputWorker& operator=(const BrowserInputWorker&) = delete;
  ~BrowserInputWorker() { stop(); }

  // Starts the worker with an empty queue.
  void start();
  // Ends the worker after the send it is in, if any; inputs still waiting
  // are dropped.
  void stop();
  // Hands one input to the worker, in order (dropped when no worker runs).
  void queue(const BrowserInput& input);

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable changed_;
  BrowserInputQueue queue_;
  bool running_ = false;
  // One log line per stall rather than one per dropped input.
  bool dropReported_ = false;
  std::thread worker_;
};
