#include "stream/encoder_stream.h"

#include <cstdio>

#include "stream/library_failure.h"
#include "stream/muxer_output.h"

AVCodecContext* addEncoderStream(MuxerOutput& muxer, const AVCodec* codec, AVCodecID id,
                                 AVStream*& stream) {
  if (!codec) {
    char line[160];
    std::snprintf(line, sizeof line, "Could not find encoder for '%s'\n", avcodec_get_name(id));
    endWithLibraryFailure(1000, line);
  }
  stream = avformat_new_stream(muxer.format, nullptr);
  AVCodecContext* encoder = stream ? avcodec_alloc_context3(codec) : nullptr;
  if (!encoder) endWithLibraryFailure(1001, "Could not allocate stream\n");
  stream->id = static_cast<int>(muxer.format->nb_streams) - 1;
  return encoder;
}
