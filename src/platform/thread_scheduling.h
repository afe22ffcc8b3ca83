#pragma once

// How this program's own threads share the processor with other programs.
namespace platform {

// Makes the calling thread a batch thread (SCHED_BATCH): it keeps its share
// of the processor but does not preempt a running thread when it wakes. For
// steady heavy work (the encoders), so that the short bursts of programs
// that must keep time, such as the off-screen browser drawing a page at 60
// frames a second, are not put off by it. Threads the caller creates
// afterwards inherit it. Nothing changes for a thread that runs under a
// real-time or other special policy, or where the system refuses.
void useBatchScheduling();

// Batch scheduling for the calling thread while the scope lives, then its
// policy as before: for opening a library that creates its worker threads
// then (they inherit the policy of the thread that created them).
class BatchSchedulingScope {
 public:
  BatchSchedulingScope();
  ~BatchSchedulingScope();
  BatchSchedulingScope(const BatchSchedulingScope&) = delete;
  BatchSchedulingScope& operator=(const BatchSchedulingScope&) = delete;

 private:
  bool changed_ = false;
};

}  // namespace platform
