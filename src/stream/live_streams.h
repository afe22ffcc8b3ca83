#pragma once

struct LiveStreamRing;

// What the live delivery needs of the engine: the ring an output's stream
// is written into, and a word when an output's TV really reads it. The
// engine implements it and hands it to the delivery.
class LiveStreams {
 public:
  virtual ~LiveStreams() = default;
  // The ring of live output OUTPUT (1 or 2); null for any other number.
  virtual LiveStreamRing* liveRing(int output) = 0;
  // OUTPUT's TV read its stream for real (not a probe); any thread.
  virtual void tvStartedReading(int output) = 0;
};
