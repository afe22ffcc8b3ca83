/*
 * Repeats a sync on a detached thread until it succeeds or the shared attempts run out, leaving
 * the outcome in an atomic that result() can poll.
 */
#include "app/content_fetch.h"

#include <atomic>
#include <thread>

#include "platform/clock.h"

namespace {
std::atomic<int> attempts{30};  // process-wide, never reset
std::atomic<float> contentResult{0.0f};
}  // namespace

void ContentFetch::start(Sync sync, std::function<void()> onFinished) {
  contentResult = 0.0f;
  std::thread([this, sync = std::move(sync), onFinished = std::move(onFinished)] {
    run(sync);
    if (onFinished) onFinished();
  }).detach();
}

void ContentFetch::run(const Sync& sync, int pauseMs) {
  for (;;) {
    // From 30, the thirtieth attempt gets 0 and shows errors; the next pass gets -1 and fails.
    const int left = --attempts;
    if (left < 0) {
      contentResult = -1.0f;
      return;
    }
    if (sync(left == 0)) {
      contentResult = 100.0f;
      return;
    }
    sleepMs(pauseMs);
  }
}

float ContentFetch::result() const { return contentResult; }
int ContentFetch::attemptsLeft() const { return attempts; }
