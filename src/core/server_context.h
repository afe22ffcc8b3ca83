#pragma once
#include <atomic>
#include <cstdint>

// The program-wide server state that several subsystems read. The media
// subsystems keep their own engine state in their modules.
struct ServerContext {
  // -1 recording disabled, 0 enabled, 1 recording.
  std::atomic<int32_t> recordState{-1};
  // The default sound device's rate, or 44100.
  std::atomic<int32_t> audioSampleRate{44100};
  // Wall-clock milliseconds at initialiseServer.
  std::atomic<int64_t> startTimeMs{0};
};

ServerContext& serverContext();
