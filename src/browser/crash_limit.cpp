/*
 * Crash times are kept oldest first, so expired ones leave from the front before counting.
 */
#include "browser/crash_limit.h"

bool CrashLimit::crashed(Clock::time_point now) {
  while (!crashes_.empty() && now - crashes_.front() > kWithin) crashes_.pop_front();
  crashes_.push_back(now);
  if (static_cast<int>(crashes_.size()) < kCrashes) return false;
  crashes_.clear();
  return true;
}
