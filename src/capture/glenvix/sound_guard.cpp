#include "capture/glenvix/sound_guard.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "capture/pulse_audio.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace {

constexpr int kLifelineInGuard = 3;

}  // namespace

SoundGuard::SoundGuard(const std::string& relaySink) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return;
  platform::HelperOptions options;
  options.program = platform::programFolderPath() + "Glenvix";
  options.searchPath = false;
  options.environment = {std::string(kSoundGuardVariable) + "=" + relaySink};
  options.passFds = {{fds[0], kLifelineInGuard}};
  // It must outlive this process; the closed pipe tells it when to act.
  options.parentDeathSignal = 0;
  const bool started = platform::startHelper(options).has_value();
  close(fds[0]);
  if (started) {
    lifeline_ = fds[1];
  } else {
    close(fds[1]);
  }
}

SoundGuard::~SoundGuard() {
  if (lifeline_ >= 0) close(lifeline_);
}

int runSoundGuard(const std::string& relaySink) {
  // A terminal's Ctrl+C or a hang-up reaches the whole group: the guard
  // still does its work once Glenvix has gone.
  for (const int number : {SIGINT, SIGTERM, SIGHUP}) signal(number, SIG_IGN);
  char byte = 0;
  for (;;) {
    const ssize_t got = read(kLifelineInGuard, &byte, 1);
    if (got == 0 || (got < 0 && errno != EINTR)) break;
  }
  std::string error;
  auto pulse = capture::PulseConnection::connect("Glenvix guard", &error);
  if (!pulse) return 0;
  if (const auto sink = pulse->sink(relaySink)) pulse->unloadModule(sink->ownerModule);
  return 0;
}
