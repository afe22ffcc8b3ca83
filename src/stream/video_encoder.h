#pragma once
#include <cstdint>

struct AVFrame;
struct MuxerOutput;

// Picture preparation and the video half of a muxer output: the I420 canvas
// taken as it is, the H.264 encoder settings (BT.709 limited range, told to
// the decoder in the stream), the test-card pictures and their text overlay.

constexpr int kVideoWidth = 1280;
constexpr int kVideoHeight = 720;
constexpr int kVideoFrameRate = 60;

// The picture a live output encodes until the next one: the canvas copied
// straight into an encoder frame (the clock draws on into its other buffers
// meanwhile), handed as it is to the output's encoder, and to the
// recording's when it follows the output. Black until the first canvas; it
// lasts across the muxer's restarts. Used by one encoding thread.
class HeldPicture {
 public:
  HeldPicture();
  ~HeldPicture();
  HeldPicture(const HeldPicture&) = delete;
  HeldPicture& operator=(const HeldPicture&) = delete;

  // Copies CANVAS (I420, kCanvasBytes) in; nothing for a null canvas.
  void take(const uint8_t* canvas);
  // Black until a canvas was taken.
  AVFrame* frame();
  // The luma plane, null before it is made (for a memory measure).
  const uint8_t* lumaPlaneIfMade() const;

 private:
  void ensurePlanes();
  AVFrame* frame_;
};

// The held picture written as a picture of COUNT frame periods showing the
// source picture of PICTUREPTS (-1: none; see writePicture). Nothing when
// the muxer is not open.
void writeLiveFrame(MuxerOutput& muxer, HeldPicture& picture, int count, int64_t picturePts = -1);
// The test card into the muxer's own encoder frame (grey chroma), written as
// one frame period; OVERLAYNUMBER not 0 draws the text overlay.
void writeTestCardFrame(MuxerOutput& muxer, int overlayNumber);

void addVideoStream(MuxerOutput& muxer);
void openVideoEncoder(MuxerOutput& muxer);
// PICTURE at the muxer's video clock (muxer.videoFrame's pts).
void encodeVideoFrame(MuxerOutput& muxer, AVFrame* picture, int overlayNumber);
// Drains what the video encoder still holds (at close).
void flushVideoEncoder(MuxerOutput& muxer);
void closeVideoEncoder(MuxerOutput& muxer);
