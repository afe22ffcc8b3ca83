#pragma once
// The private sound server a bench's programs play into: started by the
// caller, named to them through PULSE_SERVER here.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "desktop_support.h"

namespace bench {

// False, with the reason on stderr, when SOUND did not start.
inline bool useSoundServer(const test_support::PrivateSoundServer& sound, const char* program) {
  if (!sound.ready()) {
    std::fprintf(stderr, "%s: pulseaudio did not start\n", program);
    return false;
  }
  setenv("PULSE_SERVER", ("unix:" + sound.folder() + "/pulse/native").c_str(), 1);
  return true;
}

}  // namespace bench
