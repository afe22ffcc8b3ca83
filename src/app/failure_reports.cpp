#include "app/failure_reports.h"

#include "core/log.h"
#include "core/output_reasons.h"
#include "platform/dialogs.h"

void FailureReports::failed(const Failure& failure) {
  switch (failure.audience) {
    case FailureAudience::Person:
      // Posted: the reporting thread may be one that must keep running.
      platform::postMessageBox(failure.reason, "Error", platform::MessageIcon::Error);
      if (!failure.detail.empty()) writeLog(failure.detail);
      return;
    case FailureAudience::Viewer:
      if (failure.output >= 0) reportOutputReason(failure.output, failure.reason);
      break;
    case FailureAudience::Log: break;
  }
  writeLog(failure.detail.empty() ? failure.reason : failure.reason + " (" + failure.detail + ")");
}
