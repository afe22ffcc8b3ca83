#include "core/failure_observer.h"

#include "core/log.h"

namespace {

class LogOnlyFailureObserver final : public FailureObserver {
 public:
  void failed(const Failure& failure) override {
    writeLog(failure.detail.empty() ? failure.reason : failure.reason + " (" + failure.detail + ")");
  }
};

}  // namespace

FailureObserver& logOnlyFailureObserver() {
  // Stateless, so one for the process is enough.
  static LogOnlyFailureObserver observer;
  return observer;
}
