#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

struct MuxerOutput;

// Adds a stream to the muxer's format for CODEC and allocates its encoder;
// a missing codec or allocation ends the program with the fixed codes 1000
// and 1001, naming the codec of ID.
AVCodecContext* addEncoderStream(MuxerOutput& muxer, const AVCodec* codec, AVCodecID id,
                                 AVStream*& stream);

// Hands everything the encoder has finished to the interleaving writer,
// rescaled to the stream's time base; a write failure ends the program with
// CODE and the line PREFIX plus the library's text. Returns the pts (in the
// encoder's time base) of the last key-frame packet written, -1 for none.
int64_t writeEncodedPackets(MuxerOutput& muxer, AVCodecContext* encoder, AVStream* stream, int code,
                         const char* prefix);
