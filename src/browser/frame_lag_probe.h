#pragma once
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "browser/page_control.h"

// Keeps reading how far chromium holds the page's frames back (frame_lag.h):
// a trace of its frame pipeline of 1.5 s, from the start and again after
// each pause of 1 s; a reading holds once the next one agrees. heldBackMs()
// is what the pictures' stamps are to be moved back by.
class FrameLagProbe {
 public:
  explicit FrameLagProbe(PageControl& page);
  ~FrameLagProbe();
  FrameLagProbe(const FrameLagProbe&) = delete;
  FrameLagProbe& operator=(const FrameLagProbe&) = delete;

  double heldBackMs() const { return heldBackMs_; }

 private:
  void run();
  bool traceOnce(nlohmann::json& events);
  // Ends chromium's trace; true once it says the trace is complete.
  bool endTrace();
  void onTracing(const std::string& method, const nlohmann::json& params);

  PageControl& page_;
  std::atomic<double> heldBackMs_{0};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::atomic<bool> stopping_{false};  // set under mutex_
  bool traceComplete_ = false;
  nlohmann::json collected_ = nlohmann::json::array();
  std::thread thread_;
};
