#pragma once
// Stand-ins for what the frame store and the audio ring use from elsewhere,
// so that the thread-sanitized test builds only those two modules.
#include <cstdint>
#include <string>
#include <vector>

namespace fakes {
void setClockMs(int64_t now);
std::vector<std::string> statusLines();
std::vector<std::string> messageBoxes();
void clearRecords();
}  // namespace fakes
