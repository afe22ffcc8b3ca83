/*
 * Builds both players and the capture input over one libVLC instance and one frame store, while a
 * background thread notes and saves play positions.
 */
#include "media/media_sources.h"

#include "platform/clock.h"
#include "platform/paths.h"

namespace {

constexpr auto kPositionSaveInterval = std::chrono::seconds(10);

}  // namespace

MediaSources::MediaSources(FailureObserver& failures)
    : frames_(failures), positions_(dataFolderPath() + kResumePositionsFileName) {
  players_[0] = std::make_unique<Player>(vlc_, frames_, SOURCE_PLAYER, 1);
  players_[1] = std::make_unique<Player>(vlc_, frames_, SOURCE_PLAYER_2, 2);
  capture_ = std::make_unique<CaptureInput>(frames_, players_[0]->sound());
  for (auto& player : players_) player->setPositions(&positions_);
  // Made last because its thread uses the players and positions_; the first save comes one
  // interval after this.
  positionSaver_ = std::make_unique<PeriodicTask>(kPositionSaveInterval, [this] {
    for (auto& player : players_) player->notePosition();
    positions_.save(wallClockMs() / 1000);
  });
}

MediaSources::~MediaSources() {
  // Joins the saver's thread first, as its task calls into the players; the capture input goes
  // before player 0, whose sound ring it was given.
  positionSaver_.reset();
  for (auto& player : players_) player->stop();
  capture_.reset();
  for (auto& player : players_) player.reset();
}

Player& MediaSources::player(int index) {
  return *players_[index >= 0 && index < kPlayerCount ? index : 0];
}

Player& MediaSources::playerOfOutput(int output) { return player(output == 2 ? 1 : 0); }

void MediaSources::serviceTick() {
  for (auto& player : players_) player->serviceTick();
}
