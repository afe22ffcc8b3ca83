#pragma once
#include <optional>

namespace platform {

// The sample rate of the default sound output (the sound server's default
// sink); no value when there is no sound server or no output device.
std::optional<int> defaultSoundOutputRate();

}  // namespace platform
