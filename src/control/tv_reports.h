#pragma once
#include <atomic>
#include <string>

#include "stream/live_streams.h"

// What the TVs do, as DLNA reports it, reaching the switcher: the rings of
// outputs 1 and 2 for the delivery, a TV's first real read of its stream
// (it starts what waits for the TV) and a TV's own transport changes (one
// paused with its remote pauses a file). Until the engine implements the
// live streams on its outputs.
class TvReports final : public LiveStreams {
 public:
  LiveStreamRing* ring(int output) override;
  // Nothing counts the readers yet: each keeps its own position in the ring.
  void readerJoined(int) override {}
  void readerLeft(int) override {}
  void realRead(int output) override;
  // For Dlna::setTransportChangeListener.
  static void transportChanged(const std::string& uuid, const std::string& state);

  // Reads reach the switcher only between these two.
  void engineStarted() { engineRunning_.store(true); }
  void engineStopping() { engineRunning_.store(false); }

 private:
  std::atomic<bool> engineRunning_{false};
};
