#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "stream/canvas_set.h"
#include "stream/frame_post_box.h"
#include "stream/live_stream_ring.h"
#include "stream/muxer_output.h"
#include "stream/video_encoder.h"

// One live output's stream (1 or 2): its canvas set, the post box through
// which the frame clock hands it pictures, its encoding thread, the picture
// it holds, its muxer and the live ring the muxer writes.
class OutputStream {
 public:
  explicit OutputStream(int number);
  OutputStream(const OutputStream&) = delete;
  OutputStream& operator=(const OutputStream&) = delete;
  ~OutputStream();

  int number() const { return number_; }
  CanvasSet& canvases() { return canvases_; }
  LiveStreamRing& ring() { return *ring_; }
  MuxerOutput& muxer() { return muxer_; }
  // The picture the encoder encodes until the next (the recording's too).
  HeldPicture& picture() { return picture_; }

  // Restarts the muxer with PREROLLPICTURES test-card pictures (a new stream
  // in the ring; fewer once the encoding has stopped). False when it could
  // not be opened (it is closed then).
  bool open(int prerollPictures);
  // Writes the trailer and ends the ring's stream; waits for a picture
  // being written. False when it was not open.
  bool close();
  bool isOpen() const;

  // Clock side: the buffer drawn last goes to the encoder, standing for
  // COUNT frame periods (KEEPPREVIOUS: no new picture).
  void post(int32_t count, bool keepPrevious);

  // The encoding thread: it sleeps in the post box and, for each post,
  // converts a new picture and calls ENCODE with the periods and the pts of
  // the source picture it shows (-1: a repeat, or none).
  using EncodeFn = std::function<void(int32_t count, int64_t picturePts)>;
  void startEncoding(EncodeFn encode);
  // Wakes the thread for good and joins it; a pre-roll then running stops.
  void stopEncoding();

  // A live picture into the muxer, unless a start or stop holds it now;
  // WANTED is asked again under the muxer's lock (a stop that came first
  // wins). False when nothing was written.
  bool writeLive(int32_t count, int64_t picturePts, const std::function<bool()>& wanted);

 private:
  const int number_;
  std::unique_ptr<LiveStreamRing> ring_;  // 37.6 MB: on the heap, never zeroed
  MuxerOutput muxer_;
  HeldPicture picture_;
  CanvasSet canvases_;
  FramePostBox postBox_;
  std::atomic<bool> stopped_{false};
  std::thread encoder_;
};
