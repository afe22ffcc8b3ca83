#pragma once
// Stand-ins for the peers of the engine and the switcher in these tests:
// the player (what it was asked to play and whether it runs), DLNA (which
// TVs were told to play or stop, and whether a TV accepts Play) and the
// off-screen browser's start. They keep the state they were left in, so a
// test asks what is, not in which order it came about.
#include <string>
#include <vector>

#include "core/failure_observer.h"
#include "dlna/tv_control.h"

namespace stand_in {

struct PlayerState {
  std::string path;
  std::string location;
  std::string kind;
  bool running = false;
  int pauses = 0;
  int resumes = 0;
};
// Player 0 plays output 1, player 1 output 2.
PlayerState player(int index = 0);

// Every TV told to play, and to stop, since the last reset.
std::vector<std::string> plays();
std::vector<std::string> stops();
// Whether the next Play is accepted (true after a reset).
void setTvAcceptsPlay(bool accepts);

// The DLNA state text the switcher set last.
std::string dlnaStateText();

void reset();

// The TVs: every Play and Stop kept, Play accepted or refused as set.
class Tvs final : public TvControl {
 public:
  RendererActionResult play(int output, const std::string& rendererId) override;
  RendererActionResult stop(const std::string& rendererId) override;
  void waitForLiveStreamsToEnd(int) override {}
  void setTransportChangeListener(TransportChangeListener) override {}
  void setStateText(const std::string& text) override;
};

// Keeps the failures reported to it.
class Failures final : public FailureObserver {
 public:
  void failed(const Failure& failure) override;
  std::vector<Failure> taken();

 private:
  std::vector<Failure> failures_;
};

}  // namespace stand_in
