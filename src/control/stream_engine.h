#pragma once
#include <cstdint>

// The stream engine's threads: the frame clock and the encoding threads of
// outputs 1 and 2. Started once late in start-up, stopped at shutdown.

// False when the converters could not be made (no threads then).
bool startEngineThreads();
// Sets the stopping flag and waits for the threads to end.
void stopEngineThreads();

// The post box of an encoding thread: the clock posts a canvas buffer and
// the number of frame periods it stands for.
void postFrame(int output, int count, bool keepPrevious);
// Writes a live picture into OUTPUT when it is started (and into the
// recording too, for output 1). PICTUREPTS: the source picture it shows, -1
// when it repeats the last one or shows none.
void encodeLive(int output, int count, int64_t picturePts = -1);
