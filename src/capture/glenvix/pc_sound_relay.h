#pragma once
#include <atomic>
#include <string>
#include <thread>

// The audio thread: what the PC plays on its default sound output, sent to
// Morvext's audio sink as kind-3 blocks, while the PC's speakers stay
// silent. The output's streams play into a null sink of this process for
// as long as it runs (a muted output would also silence what is recorded
// from it); they go back when it stops, and a guard process puts them back
// if Glenvix ends without stopping it. Without a sound server it ends
// quietly at once.
class PcSoundRelay {
 public:
  PcSoundRelay();
  ~PcSoundRelay();  // stops and waits
  PcSoundRelay(const PcSoundRelay&) = delete;
  PcSoundRelay& operator=(const PcSoundRelay&) = delete;

  void stop() { stopping_ = true; }
  // True once the thread has put the PC's sound back and ended.
  bool finished() const { return finished_; }

 private:
  void run();
  std::atomic<bool> stopping_{false};
  std::atomic<bool> finished_{false};
  std::thread thread_;
};

// The name prefix of the null sinks the relay makes ("<prefix><pid>").
constexpr const char* kRelaySinkPrefix = "morvext_glenvix_";

// Unloads relay sinks left by a Glenvix that was killed (their streams go
// back to the default output). Quiet without a sound server.
void removeOrphanedRelaySinks();
