#include "stand_ins.h"

#include <algorithm>
#include <mutex>

#include "control/offscreen_browser.h"
#include "core/shell_message.h"
#include "dlna/dlna.h"
#include "dlna/renderer_transport.h"
#include "media/player_source.h"

namespace {
std::mutex mutex;
stand_in::PlayerState playerState;
std::vector<std::string> playList;
std::vector<std::string> stopList;
bool acceptsPlay = true;
std::string dlnaState;
std::mutex failuresMutex;
}  // namespace

namespace stand_in {

PlayerState player() {
  std::lock_guard lock(mutex);
  return playerState;
}
std::vector<std::string> plays() {
  std::lock_guard lock(mutex);
  return playList;
}
std::vector<std::string> stops() {
  std::lock_guard lock(mutex);
  return stopList;
}
void setTvAcceptsPlay(bool accepts) {
  std::lock_guard lock(mutex);
  acceptsPlay = accepts;
}
void reset() {
  std::lock_guard lock(mutex);
  playerState = PlayerState{};
  playList.clear();
  stopList.clear();
  acceptsPlay = true;
}

void Failures::failed(const Failure& failure) {
  std::lock_guard lock(failuresMutex);
  failures_.push_back(failure);
}
std::vector<Failure> Failures::taken() {
  std::lock_guard lock(failuresMutex);
  std::vector<Failure> failures;
  failures.swap(failures_);
  return failures;
}

}  // namespace stand_in

// The player.
void setMedia(int, const std::string& path, const std::string& location, const std::string& kind) {
  std::lock_guard lock(mutex);
  playerState.path = path;
  playerState.location = location;
  playerState.kind = kind;
  playerState.running = false;
}
void requestStart(int) {
  std::lock_guard lock(mutex);
  playerState.running = true;
}
int requestControl(int, int code) {
  std::lock_guard lock(mutex);
  if (code == CONTROL_PAUSE) ++playerState.pauses;
  if (code == CONTROL_PLAY) ++playerState.resumes;
  return 1;
}
void stopPlayer(int) {
  std::lock_guard lock(mutex);
  playerState.running = false;
}
bool mediaIsLocal(int) {
  std::lock_guard lock(mutex);
  return playerState.location != "Remote";
}
std::string mediaKindText(int) {
  std::lock_guard lock(mutex);
  return playerState.kind.empty() ? "None" : playerState.kind;
}
void resetPlayerSourceTexts() {}

// DLNA.
bool dlnaPlay(int output, const std::string& rendererId) {
  std::lock_guard lock(mutex);
  playList.push_back(std::to_string(output) + ":" + rendererId);
  return acceptsPlay;
}
bool dlnaStopRenderer(const std::string& rendererId) {
  std::lock_guard lock(mutex);
  stopList.push_back(rendererId);
  return true;
}
void setLiveReadListener(LiveReadListener) {}
void setTransportChangeListener(TransportChangeListener) {}
void waitForLiveStreamsToEnd(int) {}
void setDlnaStateText(const std::string& text) {
  std::lock_guard lock(mutex);
  dlnaState = text;
}
std::string dlnaStateText() {
  std::lock_guard lock(mutex);
  return dlnaState;
}

// The browser is never started here: the home message goes to a window a
// test may have registered, as the real one does when the browser runs.
bool sendBrowserHomeStartingBrowser() { return sendBrowserHome(); }
void startOffscreenBrowser() {}
void setBrowserPageOutput(int) {}
