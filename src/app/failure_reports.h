#pragma once
#include "core/failure_observer.h"

// Who sees a failure a lower layer reports: the person at the PC gets a box
// on a desktop (a log line without one), a viewer gets the reason beside
// the TV of the output (and the log), and everything else goes to the log.
class FailureReports final : public FailureObserver {
 public:
  void failed(const Failure& failure) override;
};
