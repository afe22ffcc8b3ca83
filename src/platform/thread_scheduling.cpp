#include "platform/thread_scheduling.h"

#include <pthread.h>
#include <sched.h>

namespace platform {
namespace {

// True when the calling thread went from the normal policy to batch.
bool switchNormalToBatch() {
  int policy = 0;
  sched_param param{};
  if (pthread_getschedparam(pthread_self(), &policy, &param) != 0 || policy != SCHED_OTHER)
    return false;
  param.sched_priority = 0;
  return pthread_setschedparam(pthread_self(), SCHED_BATCH, &param) == 0;
}

}  // namespace

void useBatchScheduling() { switchNormalToBatch(); }

BatchSchedulingScope::BatchSchedulingScope() : changed_(switchNormalToBatch()) {}

BatchSchedulingScope::~BatchSchedulingScope() {
  if (!changed_) return;
  sched_param param{};
  param.sched_priority = 0;
  pthread_setschedparam(pthread_self(), SCHED_OTHER, &param);
}

}  // namespace platform
