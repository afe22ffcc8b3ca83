#pragma once
#include "core/failure_observer.h"

// Who sees a failure a lower layer reports: the person at the PC gets a box
// (standard error and the log without a desktop), the viewer the reason beside
// the output it happened on, and everything goes to the log.
class FailureReports final : public FailureObserver {
 public:
  void failed(const Failure& failure) override;
};
