#pragma once
#include "stream/live_stream_ring.h"

// How the live delivery (DLNA) reaches the outputs' streams without knowing
// the engine: the ring an output's muxer writes, and the readers it has. The
// engine implements it; the delivery is handed one.
class LiveStreams {
 public:
  virtual ~LiveStreams() = default;
  // The ring of OUTPUT's live stream; null when OUTPUT streams to no TV.
  virtual LiveStreamRing* ring(int output) = 0;
  // A reader joined OUTPUT's ring, or left it (any reader: TV or probe).
  virtual void readerJoined(int output) = 0;
  virtual void readerLeft(int output) = 0;
  // The TV told to play OUTPUT opened a read of it (not a HEAD, not a
  // bounded range), and until its first second has passed, while that read
  // is still expected to be a probe...
  virtual void realRead(int output) = 0;
  // ...the read ended within that second: it was a probe, and the TV's real
  // read is still to come.
  virtual void readWasAProbe(int output) = 0;
};
