#pragma once
#include <cstdint>

// What the thumbnails need of the engine: the canvas a live output posted
// last. The engine implements it; the buffers live as long as the engine.
class CanvasPictures {
 public:
  virtual ~CanvasPictures() = default;
  // The canvas of live output OUTPUT (1 or 2) posted last, when it is newer
  // than LASTNUMBER, which then takes its number; null otherwise, for any
  // other output or while the engine stops. Start with LASTNUMBER 0.
  virtual const uint8_t* latestCanvas(int output, int64_t& lastNumber) = 0;
};
