/*
 * Runs as the sound guard when its environment variable is set, otherwise as a normal capture.
 */
#include <cstdlib>

#include "capture/glenvix/capture_request.h"
#include "capture/glenvix/glenvix_program.h"
#include "capture/glenvix/sound_guard.h"

int main(int argc, char** argv) {
  if (const char* relaySink = std::getenv(kSoundGuardVariable)) return runSoundGuard(relaySink);
  return runGlenvix(joinedArguments(argc, argv));
}
