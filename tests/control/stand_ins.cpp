/*
 * Replaces the player, the TV control and the browser's start with versions that note what they
 * are asked in state shared by the whole test program. The engine or switcher calls the fakes, and
 * the test reads the result back through the stand_in functions, which hand out copies taken under
 * the lock. Player and TV state outlives the objects that wrote it, so a test starts clean only
 * after reset().
 */
#include "stand_ins.h"

#include <algorithm>
#include <mutex>

#include "control/offscreen_browser.h"
#include "platform/message_window.h"
#include "core/shell_message.h"
#include "media/audio_sync_ring.h"
#include "media/frame_store.h"
#include "media/player.h"

namespace {
std::mutex mutex;
stand_in::PlayerState playerStates[2];
std::vector<std::string> playList;
std::vector<std::string> stopList;
bool acceptsPlay = true;
std::string dlnaState;
// Separate from the lock above because failures live in each Failures object, not in the state
// reset() clears.
std::mutex failuresMutex;

// Returns a reference into the shared array, so the caller must hold the mutex for as long as it
// uses it.
stand_in::PlayerState& stateOf(int source) { return playerStates[source == SOURCE_PLAYER_2 ? 1 : 0]; }
}  // namespace

namespace stand_in {

PlayerState player(int index) {
  std::lock_guard lock(mutex);
  return playerStates[index == 1 ? 1 : 0];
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
std::string dlnaStateText() {
  std::lock_guard lock(mutex);
  return dlnaState;
}
void reset() {
  std::lock_guard lock(mutex);
  for (PlayerState& state : playerStates) state = PlayerState{};
  playList.clear();
  stopList.clear();
  acceptsPlay = true;
  dlnaState.clear();
}

void Failures::failed(const Failure& failure) {
  std::lock_guard lock(failuresMutex);
  failures_.push_back(failure);
}
std::vector<Failure> Failures::taken() {
  std::lock_guard lock(failuresMutex);
  std::vector<Failure> failures;
  // The swap empties the member, so a second call returns only what failed since the first.
  failures.swap(failures_);
  return failures;
}

RendererActionResult Tvs::play(int output, const std::string& rendererId) {
  std::lock_guard lock(mutex);
  // Noted before the answer is chosen, so a refused Play is listed too. Output 1 with "uuid:tv" is
  // kept as "1:uuid:tv".
  playList.push_back(std::to_string(output) + ":" + rendererId);
  if (acceptsPlay) return {true, ""};
  return {false, "The TV refused the stream (SOAP 701)"};
}
RendererActionResult Tvs::stop(const std::string& rendererId) {
  std::lock_guard lock(mutex);
  stopList.push_back(rendererId);
  return {true, ""};
}
void Tvs::setStateText(const std::string& text) {
  std::lock_guard lock(mutex);
  dlnaState = text;
}

}  // namespace stand_in

// The players: real objects whose media operations only keep what they were
// asked (no libVLC player is made).
Player::Player(VlcInstance& vlc, FrameStore& frames, int source, int output)
    : vlc_(vlc),
      frames_(frames),
      source_(source),
      output_(output),
      sound_(std::make_unique<AudioSyncRing>()) {
  // The store gets a bare pointer to the ring this player owns, so the destructor must unbind it
  // before the ring is freed.
  frames_.bindSound(source_, sound_.get());
}
Player::~Player() { frames_.bindSound(source_, nullptr); }
void Player::setMedia(const std::string& path, const std::string& location,
                      const std::string& kind) {
  std::lock_guard lock(mutex);
  stand_in::PlayerState& state = stateOf(source_);
  state.path = path;
  state.location = location;
  state.kind = kind;
  // New media waits for requestStart(). The pause and resume counts carry over from the media
  // before it.
  state.running = false;
}
void Player::requestStart() {
  std::lock_guard lock(mutex);
  stateOf(source_).running = true;
}
int Player::requestControl(int code) {
  std::lock_guard lock(mutex);
  if (code == CONTROL_PAUSE) ++stateOf(source_).pauses;
  if (code == CONTROL_PLAY) ++stateOf(source_).resumes;
  // Other codes are answered with 1 as well, but leave no trace, and a pause does not clear
  // running.
  return 1;
}
void Player::stop() {
  std::lock_guard lock(mutex);
  stateOf(source_).running = false;
}
void Player::serviceTick() {}
bool Player::mediaIsLocal() const {
  std::lock_guard lock(mutex);
  // Before the first setMedia() the location is empty, which counts as local.
  return stateOf(source_).location != "Remote";
}
std::string Player::mediaKindText() const {
  std::lock_guard lock(mutex);
  const std::string& kind = stateOf(source_).kind;
  return kind.empty() ? "None" : kind;
}
void Player::setEndedHandler(std::function<void()> handler) { endedHandler_ = std::move(handler); }
void Player::setPositions(ResumePositions* positions) { positions_ = positions; }
void Player::notePosition() {}
// The film's volume, kept by the real player for the film, is only its
// sound's here.
void Player::setVolume(int percent) { sound_->setVolume(static_cast<float>(percent) / 100.0f); }

// The browser is never started here: the home message goes to a window a
// test may have registered, as the real one does when the browser runs.
OffscreenBrowser::OffscreenBrowser() = default;
OffscreenBrowser::~OffscreenBrowser() = default;
bool OffscreenBrowser::sendHomeStarting() { return sendBrowserHome(); }
void OffscreenBrowser::start() {}
