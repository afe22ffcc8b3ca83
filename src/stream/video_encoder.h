#pragma once
#include <cstdint>

struct MuxerOutput;

// Picture preparation and the video half of a muxer output: the I420 canvas
// taken as it is, the H.264 encoder settings (BT.709 limited range, told to
// the decoder in the stream), the test-card pictures and their text overlay.

constexpr int kVideoWidth = 1280;
constexpr int kVideoHeight = 720;
constexpr int kVideoFrameRate = 60;

// A copy of the canvas becomes the picture output 1 or 2 encodes until the
// next one (output 0, the recording, encodes output 1's): the clock draws on
// into its other buffers meanwhile.
void takeCanvas(int output, const uint8_t* canvas);
// The taken picture into the output's encoder frame,
// then written as a picture of COUNT frame periods showing the source picture
// of PICTUREPTS (-1: none; see writePicture). Nothing when the muxer is not
// open.
void writeLiveFrame(int output, int count, int64_t picturePts = -1);
// The test card into the encoder frame (grey chroma), written as one frame
// period; OVERLAYNUMBER not 0 draws the text overlay.
void writeTestCardFrame(int output, int overlayNumber);

void addVideoStream(MuxerOutput& muxer);
void openVideoEncoder(MuxerOutput& muxer);
void encodeVideoFrame(MuxerOutput& muxer, int overlayNumber);
// Drains what the video encoder still holds (at close).
void flushVideoEncoder(MuxerOutput& muxer);
void closeVideoEncoder(MuxerOutput& muxer);

// The taken picture of OUTPUT (0, 1 or 2): an I420 canvas. For tests.
const uint8_t* takenPicture(int output);
