#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "capture/pulse_audio.h"
#include "capture/sink_sender.h"

// The page's sound: a null sink of the browser's own on the sound server
// (the browser plays into it, so the PC's speakers stay quiet), its monitor
// recorded and sent to the main program's audio sink in 20 ms blocks with
// millisecond timestamps.
class SoundPump {
 public:
  // Null (reason in *error) without a sound server. RATE is the rate the
  // sink runs at and the blocks carry (44100 or 48000).
  static std::unique_ptr<SoundPump> start(int rate, std::string* error);
  ~SoundPump();  // stops recording and removes the sink
  SoundPump(const SoundPump&) = delete;
  SoundPump& operator=(const SoundPump&) = delete;

  const std::string& sinkName() const { return sinkName_; }

 private:
  SoundPump() = default;
  std::unique_ptr<capture::PulseConnection> connection_;
  std::unique_ptr<capture::QueuedSinkSender> sender_;
  std::unique_ptr<capture::MonitorRecorder> recorder_;
  std::string sinkName_;
  std::optional<uint32_t> module_;
};
