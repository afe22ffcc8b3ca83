#pragma once
#include <string>

// Puts the PC's sound back however Glenvix ends: a second process (Glenvix
// itself, started in this mode) waits until the Glenvix that started it has
// gone, for whatever reason, and then removes its relay sink; the sound
// server moves the sink's streams back to the default output.
class SoundGuard {
 public:
  // Starts the guard for RELAYSINK; without it (it could not start) the
  // next Glenvix removes the sink instead.
  explicit SoundGuard(const std::string& relaySink);
  ~SoundGuard();  // the guard ends (the sink is already gone by then)
  SoundGuard(const SoundGuard&) = delete;
  SoundGuard& operator=(const SoundGuard&) = delete;

 private:
  int lifeline_ = -1;  // the guard waits for this to close
};

// The environment variable that starts Glenvix as a guard, and the guard's
// work; its exit code.
constexpr const char* kSoundGuardVariable = "MORVEXT_SOUND_GUARD_SINK";
int runSoundGuard(const std::string& relaySink);
