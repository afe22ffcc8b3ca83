// Stand-ins for the player's operations in the channel switching tests.
#include <mutex>

#include "call_log.h"
#include "media/player_source.h"

namespace {
std::mutex g_mediaMutex;
std::string g_location = "Local";
std::string g_kind;
}  // namespace

void setMedia(int source, const std::string& path, const std::string& location,
              const std::string& kind) {
  calls::record("setMedia(" + std::to_string(source) + "," + path + "," + location + "," + kind +
                ")");
  std::lock_guard lock(g_mediaMutex);
  g_location = location;
  g_kind = kind;
}
void requestStart(int source) { calls::record("requestStart(" + std::to_string(source) + ")"); }
int requestControl(int source, int code) {
  calls::record("requestControl(" + std::to_string(source) + "," + std::to_string(code) + ")");
  return 1;
}
void stopPlayer(int source) { calls::record("stopPlayer(" + std::to_string(source) + ")"); }
bool mediaIsLocal(int) {
  std::lock_guard lock(g_mediaMutex);
  return g_location != "Remote";
}
std::string mediaKindText(int) {
  std::lock_guard lock(g_mediaMutex);
  return g_kind.empty() ? "None" : g_kind;
}
void resetPlayerSourceTexts() {}
