#pragma once

struct MuxerOutput;

// The AC-3 half of a muxer output: stereo, planar float, 128 kbit/s at the
// program's output sample rate, fed from the audio sync ring.
void addAudioStream(MuxerOutput& muxer);
void openAudioEncoder(MuxerOutput& muxer);
// One audio frame of the output's ring reader into the stream.
void writeAudioFrame(MuxerOutput& muxer);
void flushAudioEncoder(MuxerOutput& muxer);
void closeAudioEncoder(MuxerOutput& muxer);
