/*
 * Each run starts a full interval after the last one ended, so a slow task delays later ones.
 */
#include "media/periodic_task.h"

PeriodicTask::PeriodicTask(std::chrono::milliseconds interval, std::function<void()> task)
    : interval_(interval), task_(std::move(task)), thread_([this] { run(); }) {}

PeriodicTask::~PeriodicTask() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void PeriodicTask::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    // The predicate is tested before sleeping, so a close during the unlocked task is not missed.
    if (wake_.wait_for(lock, interval_, [this] { return closing_; })) return;
    lock.unlock();
    task_();
    lock.lock();
  }
}
