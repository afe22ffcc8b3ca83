/*
 * Repeats a sync on a worker thread until it succeeds or the attempts run out, and leaves the
 * outcome in an atomic that other threads can poll.
 */
#include "app/content_fetch.h"

#include <atomic>
#include <thread>

#include "platform/clock.h"

namespace {
std::atomic<int> attempts{30};  // process-wide, never reset
std::atomic<float> contentResult{0.0f};
}  // namespace

ContentFetch::~ContentFetch() {
  if (thread_.joinable()) thread_.join();
}

void ContentFetch::start(Sync sync, std::function<void()> onFinished) {
  // Assigning over a joinable std::thread would terminate the program, so an earlier fetch is
  // waited for first.
  if (thread_.joinable()) thread_.join();
  contentResult = 0.0f;
  thread_ = std::thread([this, sync = std::move(sync), onFinished = std::move(onFinished)] {
    run(sync);
    if (onFinished) onFinished();
  });
}

void ContentFetch::run(const Sync& sync, int pauseMs) {
  for (;;) {
    // The 30th attempt leaves 0 and calls sync(true); if that fails too, the next pass gets -1 and
    // gives up without a sync.
    const int left = --attempts;
    if (left < 0) {
      contentResult = -1.0f;
      return;
    }
    if (sync(left == 0)) {
      contentResult = 100.0f;
      return;
    }
    // A pause before the vendor server is asked again, not a hand-off.
    sleepMs(pauseMs);
  }
}

float ContentFetch::result() const { return contentResult; }
int ContentFetch::attemptsLeft() const { return attempts; }
