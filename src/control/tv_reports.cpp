/*
 * Forwards TV reads and transport changes to the control code, dropping reads unless the engine is
 * marked as running.
 */
#include "control/tv_reports.h"

#include "control/tv_remote.h"
#include "control/tv_start.h"

LiveStreamRing* TvReports::ring(int output) {
  return output == 1 || output == 2 ? &liveStreamRing(output) : nullptr;
}

void TvReports::realRead(int output) {
  if (engineRunning_.load()) tvStartedReading(output);
}

void TvReports::transportChanged(const std::string& uuid, const std::string& state) {
  rendererTransportChanged(uuid, state);
}
