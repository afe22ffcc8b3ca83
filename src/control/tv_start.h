#pragma once
#include <cstdint>
#include <functional>

// The wait between telling an output's TV to play and the TV's first real
// read of the stream. The TV is told to play as soon as the output runs; what
// the output shows next (the intro) starts when the TV reads, so the TV sees
// it whole and live, or when the TV has not read within the start timeout.

enum class TvStartOutcome { Read, TimedOut };

// Waits on a thread of its own for OUTPUT's TV; then calls START with what
// ended the wait. A new begin or a cancel ends an earlier wait without
// calling its START. TIMEOUTMS: how long the TV may take. Returns the
// wait's number: START may find a newer wait begun while it was on its way
// (tvStartWaitCurrent tells).
uint64_t beginTvStartWait(int output, int timeoutMs, std::function<void(TvStartOutcome)> start);
void cancelTvStartWait(int output);
bool tvStartWaitCurrent(int output, uint64_t wait);

// The live-read listener's side: OUTPUT's TV reads its stream. Ends the wait
// (when one runs) and is remembered until the next Play.
void tvStartedReading(int output);
// Forgets the TV's read and a timeout: a new Play is on its way.
void forgetTvStart(int output);

bool waitingForTv(int output);
// The TV has read its stream since it was last told to play.
bool tvHasRead(int output);
// The last wait ran out without a read, and none came since.
bool tvStartTimedOut(int output);
