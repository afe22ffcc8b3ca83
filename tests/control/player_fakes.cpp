// Stand-ins for the player's operations in the channel switching tests.
#include "call_log.h"
#include "media/player_source.h"

// Arguments are joined by commas without spaces, and the expected lists in the tests must match
// that text exactly.
void setMedia(int source, const std::string& path, const std::string& location,
              const std::string& kind) {
  calls::record("setMedia(" + std::to_string(source) + "," + path + "," + location + "," + kind +
                ")");
}
void requestStart(int source) { calls::record("requestStart(" + std::to_string(source) + ")"); }
void stopPlayer(int source) { calls::record("stopPlayer(" + std::to_string(source) + ")"); }
// Leaves no entry, so the expected lists do not mention it.
void resetPlayerSourceTexts() {}
