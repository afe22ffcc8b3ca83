#pragma once
// Stand-ins for the peers of the engine and the switcher in these tests:
// the player (what it was asked to play and whether it runs), DLNA (which
// TVs were told to play or stop, and whether a TV accepts Play) and the
// off-screen browser's start. They keep the state they were left in, so a
// test asks what is, not in which order it came about.
#include <string>
#include <vector>

#include "core/failure_observer.h"

namespace stand_in {

struct PlayerState {
  std::string path;
  std::string location;
  std::string kind;
  bool running = false;
  int pauses = 0;
  int resumes = 0;
};
PlayerState player();

// Every TV told to play, and to stop, since the last reset.
std::vector<std::string> plays();
std::vector<std::string> stops();
// Whether the next Play is accepted (true after a reset).
void setTvAcceptsPlay(bool accepts);

void reset();

// Keeps the failures reported to it.
class Failures final : public FailureObserver {
 public:
  void failed(const Failure& failure) override;
  std::vector<Failure> taken();

 private:
  std::vector<Failure> failures_;
};

}  // namespace stand_in
