/*
 * Holds the steps that encoders of a muxer output share: creating a stream with its encoder, and
 * moving finished packets to the file writer. Failures do not return to the caller but end the
 * program.
 */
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
  // A failed stream leaves the encoder null too, so one check covers both allocations.
  AVCodecContext* encoder = stream ? avcodec_alloc_context3(codec) : nullptr;
  if (!encoder) endWithLibraryFailure(1001, "Could not allocate stream\n");
  stream->id = static_cast<int>(muxer.format->nb_streams) - 1;
  return encoder;
}

int64_t writeEncodedPackets(MuxerOutput& muxer, AVCodecContext* encoder, AVStream* stream,
                            int code, const char* prefix) {
  int64_t keyFramePts = -1;
  // Stops on any nonzero result, which includes the ordinary "needs more input" and "fully
  // drained".
  while (avcodec_receive_packet(encoder, muxer.packet) == 0) {
    if (muxer.packet->size > 0) {
      if ((muxer.packet->flags & AV_PKT_FLAG_KEY) && muxer.packet->pts != AV_NOPTS_VALUE) {
        // Taken before the rescaling below, which would turn it into the stream's time base.
        keyFramePts = muxer.packet->pts;
      }
      av_packet_rescale_ts(muxer.packet, encoder->time_base, stream->time_base);
      muxer.packet->stream_index = stream->index;
      const int written = av_interleaved_write_frame(muxer.format, muxer.packet);
      if (written < 0) endWithLibraryError(code, prefix, written);
    }
    av_packet_unref(muxer.packet);
  }
  return keyFramePts;
}
