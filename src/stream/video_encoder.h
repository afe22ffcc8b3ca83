#pragma once
#include <cstdint>

struct MuxerOutput;

// Picture preparation and the video half of a muxer output: the canvas
// (1280 x 720 BGR24, bottom-up) to YUV 4:2:0, the H.264 encoder settings, the
// test-card pictures and their text overlay.

constexpr int kVideoWidth = 1280;
constexpr int kVideoHeight = 720;
constexpr int kVideoFrameRate = 60;

// The colour converters and converted pictures of outputs 1 and 2 (output 0,
// the recording, encodes output 1's). False when a converter cannot be made.
bool setupConverters();
// The canvas into the output's converted picture (upside down: the canvas
// is handed to the scaler as a top-down picture).
void convertCanvas(int output, const uint8_t* canvas);
// The converted picture, turned upright, into the output's encoder frame,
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

// The converted picture of OUTPUT (1 or 2): luma 1280 x 720 then two chroma
// planes of 640 x 360, rows packed. For tests.
const uint8_t* convertedPicture(int output);
