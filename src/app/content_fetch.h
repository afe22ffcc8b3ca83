#pragma once
#include <functional>
#include <thread>

// The content fetch of start-up: up to 30 sync attempts (over the whole run),
// one second apart, on a thread of its own. The last attempt shows errors.
class ContentFetch {
 public:
  ContentFetch() = default;
  ContentFetch(const ContentFetch&) = delete;
  ContentFetch& operator=(const ContentFetch&) = delete;
  // Waits for a fetch still running.
  ~ContentFetch();
  using Sync = std::function<bool(bool showErrors)>;
  // Starts the thread; onFinished runs on it when the fetch ends.
  void start(Sync sync, std::function<void()> onFinished);
  // 0 while pending, 100 on success, -1 on failure.
  float result() const;
  // Runs the attempts on the calling thread (the thread body).
  void run(const Sync& sync, int pauseMs = 1000);
  int attemptsLeft() const;

 private:
  std::thread thread_;
};
