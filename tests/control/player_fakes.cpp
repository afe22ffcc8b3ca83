// Stand-ins for the player's operations in the channel switching tests: the
// channels drive real media sources whose players only record what they are
// asked.
#include <mutex>

#include "call_log.h"
#include "control/channels.h"
#include "core/failure_observer.h"
#include "media/audio_sync_ring.h"
#include "media/frame_store.h"
#include "media/player.h"
#include "test_media.h"

Player::Player(VlcInstance& vlc, FrameStore& frames, int source, int output)
    : vlc_(vlc),
      frames_(frames),
      source_(source),
      output_(output),
      sound_(std::make_unique<AudioSyncRing>()) {
  frames_.bindSound(source_, sound_.get());
}
Player::~Player() { frames_.bindSound(source_, nullptr); }

void Player::setMedia(const std::string& path, const std::string& location,
                      const std::string& kind) {
  calls::record("setMedia(" + std::to_string(source_) + "," + path + "," + location + "," + kind +
                ")");
  std::lock_guard lock(textMutex_);
  mediaPath_ = path;
  isLocal_ = location != "Remote";
  mediaKind_ = kind;
}
void Player::requestStart() { calls::record("requestStart(" + std::to_string(source_) + ")"); }
int Player::requestControl(int code) {
  calls::record("requestControl(" + std::to_string(source_) + "," + std::to_string(code) + ")");
  return 1;
}
void Player::stop() { calls::record("stopPlayer(" + std::to_string(source_) + ")"); }
void Player::serviceTick() {}
bool Player::mediaIsLocal() const {
  std::lock_guard lock(textMutex_);
  return isLocal_;
}
std::string Player::mediaKindText() const {
  std::lock_guard lock(textMutex_);
  return mediaKind_.empty() ? "None" : mediaKind_;
}

MediaSources& testMedia() {
  // Lives as long as the test program: the channels' own threads (the TV
  // start wait) may still reach it after a test has ended.
  static MediaSources* media = [] {
    auto* made = new MediaSources(logOnlyFailureObserver());
    useMediaSources(*made);
    return made;
  }();
  return *media;
}

void freshMedia() {
  MediaSources& media = testMedia();
  media.frameStore().clear();
  for (int index = 0; index < MediaSources::kPlayerCount; ++index)
    media.player(index).sound().reset();
}
void Player::setPositions(ResumePositions* positions) { positions_ = positions; }
void Player::notePosition() {}
