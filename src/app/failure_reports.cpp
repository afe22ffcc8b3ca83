#include "app/failure_reports.h"

#include "core/log.h"
#include "core/output_reasons.h"
#include "platform/desktop.h"
#include "platform/dialogs.h"

void FailureReports::failed(const Failure& failure) {
  const std::string line =
      failure.detail.empty() ? failure.reason : failure.reason + " (" + failure.detail + ")";
  writeLog(line);
  switch (failure.audience) {
    case FailureAudience::Person:
      // Posted: the caller may be on any thread and must not wait for a click.
      if (platform::isDesktop()) platform::postMessageBox(failure.reason, "Morvext");
      break;
    case FailureAudience::Viewer:
      if (failure.output >= 0 && !failure.reason.empty())
        reportOutputReason(failure.output, failure.reason);
      break;
    case FailureAudience::Log:
      break;
  }
}
