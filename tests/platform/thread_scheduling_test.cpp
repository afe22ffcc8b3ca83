#include "platform/thread_scheduling.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <thread>

namespace {

int policyOfThisThread() {
  int policy = -1;
  sched_param param{};
  pthread_getschedparam(pthread_self(), &policy, &param);
  return policy;
}

// The encoders' worker threads are created by the libraries while an
// encoder opens: they are batch threads only if the policy is inherited.
TEST(ThreadScheduling, TheScopeMakesBatchThreadsThatCreatedThreadsInheritAndRestoresAfter) {
  std::thread([] {
    ASSERT_EQ(policyOfThisThread(), SCHED_OTHER);
    int created = -1;
    {
      platform::BatchSchedulingScope scope;
      EXPECT_EQ(policyOfThisThread(), SCHED_BATCH);
      std::thread([&created] { created = policyOfThisThread(); }).join();
    }
    EXPECT_EQ(created, SCHED_BATCH);
    EXPECT_EQ(policyOfThisThread(), SCHED_OTHER);

    platform::useBatchScheduling();
    EXPECT_EQ(policyOfThisThread(), SCHED_BATCH);
    // A scope inside a batch thread changes nothing and restores nothing.
    { platform::BatchSchedulingScope scope; }
    EXPECT_EQ(policyOfThisThread(), SCHED_BATCH);
  }).join();
}

}  // namespace
