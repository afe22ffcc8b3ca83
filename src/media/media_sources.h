#pragma once
#include <memory>

#include "media/capture_input.h"
#include "media/frame_store.h"
#include "media/periodic_task.h"
#include "media/player.h"
#include "media/resume_positions.h"
#include "media/vlc_instance.h"

class FailureObserver;

// The program's picture and sound sources, built once by the application and
// handed by reference: the one libVLC instance, the frame store, a player
// for each TV output (player(0) feeds output 1 through SOURCE_PLAYER,
// player(1) output 2 through SOURCE_PLAYER_2) and the web capture input
// (SOURCE_WEB), whose sound goes to output 1's ring until moved.
class MediaSources {
 public:
  static constexpr int kPlayerCount = 2;

  explicit MediaSources(FailureObserver& failures);
  // Players stopped, sinks gone, libVLC released, in that order.
  ~MediaSources();
  MediaSources(const MediaSources&) = delete;
  MediaSources& operator=(const MediaSources&) = delete;

  // Player INDEX (0 or 1); an index out of range is a programming error and
  // is clamped to player 0.
  Player& player(int index);
  // The player that feeds muxer output OUTPUT (0, the recording, and 1 hear
  // player 0; 2 hears player 1).
  Player& playerOfOutput(int output);
  FrameStore& frameStore() { return frames_; }
  // Where films stopped and their volumes (the data folder's
  // resume_positions.txt), noted by the players and saved every 10 s.
  ResumePositions& positions() { return positions_; }
  CaptureInput& capture() { return *capture_; }
  bool playerExists() const { return vlc_.exists(); }
  // The service step of both players (main thread).
  void serviceTick();

 private:
  // Declared in the order they are built; destroyed the other way round.
  VlcInstance vlc_;
  FrameStore frames_;
  ResumePositions positions_;
  std::unique_ptr<Player> players_[kPlayerCount];
  std::unique_ptr<CaptureInput> capture_;
  std::unique_ptr<PeriodicTask> positionSaver_;
};
