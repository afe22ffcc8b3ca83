/*
 * Encodes an output's stereo sound to AC-3 through FFmpeg, with all state kept in the MuxerOutput.
 * The calls go in the order add, open, write for each frame, flush, close: adding sets the
 * encoder's parameters, and opening fixes the frame size and wraps one sample buffer in one
 * reusable frame. Each write refills that buffer, sends the frame and drains the finished packets
 * through writeEncodedPackets.
 */
#include "stream/audio_encoder.h"

#include <algorithm>
#include <cstdio>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include "core/server_context.h"
#include "media/audio_sync_ring.h"
#include "platform/dialogs.h"
#include "stream/encoder_stream.h"
#include "stream/library_failure.h"
#include "stream/muxer_output.h"

namespace {

void writeAudioPackets(MuxerOutput& muxer) {
  writeEncodedPackets(muxer, muxer.audioEncoder, muxer.audioStream, 1006,
                      "Error while writing audio frame: ");
}

}  // namespace

void addAudioStream(MuxerOutput& muxer) {
  AVCodecContext* encoder = addEncoderStream(muxer, avcodec_find_encoder(AV_CODEC_ID_AC3),
                                             AV_CODEC_ID_AC3, muxer.audioStream);
  muxer.audioEncoder = encoder;

  int rate = serverContext().audioSampleRate.load();
  // Another rate only raises the box; set-up goes on with it, and a codec that refuses it fails in
  // openAudioEncoder.
  if (rate != 44100 && rate != 48000) {
    platform::postMessageBox("Unsupported Audio Format, Audio may be corrupted...", "Audio Error");
  }
  encoder->sample_fmt = AV_SAMPLE_FMT_FLTP;
  encoder->bit_rate = 128000;
  encoder->sample_rate = rate;
  AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
  av_channel_layout_copy(&encoder->ch_layout, &stereo);
  // One tick is one sample, so a pts is simply a count of samples: at 48000, 1536 samples are 1536
  // ticks, or 32 ms.
  encoder->time_base = AVRational{1, rate};
  muxer.audioStream->time_base = encoder->time_base;
}

void openAudioEncoder(MuxerOutput& muxer) {
  AVCodecContext* encoder = muxer.audioEncoder;
  int opened = avcodec_open2(encoder, encoder->codec, nullptr);
  if (opened < 0) endWithLibraryError(1002, "Could not open audio codec: ", opened);
  int copied = avcodec_parameters_from_context(muxer.audioStream->codecpar, encoder);
  if (copied < 0) endWithLibraryError(1002, "Could not open audio codec: ", copied);

  // The codec's frame_size is known only after avcodec_open2, and a codec with variable frame size
  // may report 0, hence the constant.
  bool variable = (encoder->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) != 0;
  muxer.frameSize = variable ? kVariableAudioFrameSize : encoder->frame_size;
  // Four bytes per float times two channels: 1536 samples need 12288 bytes.
  int bytes = 4 * muxer.frameSize * 2;
  muxer.audioSamples = static_cast<float*>(av_mallocz(static_cast<std::size_t>(bytes)));
  if (!muxer.audioSamples) endWithLibraryFailure(1003, "Could not allocate audio samples buffer\n");

  muxer.audioFrame = av_frame_alloc();
  if (!muxer.audioFrame) endWithLibraryFailure(1003, "Could not allocate audio samples buffer\n");
  AVFrame* frame = muxer.audioFrame;
  frame->nb_samples = muxer.frameSize;
  frame->format = AV_SAMPLE_FMT_FLTP;
  frame->sample_rate = encoder->sample_rate;
  av_channel_layout_copy(&frame->ch_layout, &encoder->ch_layout);
  // Copies nothing: it points the frame's two planes into audioSamples, the second starting
  // frameSize floats after the first. The frame does not own the samples, so the encoder copies
  // what it keeps and the buffer can be refilled for the next frame.
  int filled = avcodec_fill_audio_frame(frame, 2, AV_SAMPLE_FMT_FLTP,
                                        reinterpret_cast<const uint8_t*>(muxer.audioSamples),
                                        bytes, 1);
  if (filled < 0) endWithLibraryError(1005, "Error encoding audio frame: ", filled);
  muxer.nextAudioPts = 0;
}

void writeAudioFrame(MuxerOutput& muxer) {
  // Without a ring the frame is silence, so the pts still advance by frameSize and the sound's
  // time line has no gap.
  if (AudioSyncRing* sound = muxer.sound.load())
    sound->pullAudio(muxer.number, muxer.audioSamples, muxer.frameSize);
  else
    std::fill_n(muxer.audioSamples, 2 * static_cast<std::size_t>(muxer.frameSize), 0.0f);
  muxer.audioFrame->pts = muxer.nextAudioPts;
  muxer.nextAudioPts += muxer.frameSize;
  int sent = avcodec_send_frame(muxer.audioEncoder, muxer.audioFrame);
  if (sent < 0) endWithLibraryError(1005, "Error encoding audio frame: ", sent);
  writeAudioPackets(muxer);
  avio_flush(muxer.format->pb);
}

void flushAudioEncoder(MuxerOutput& muxer) {
  // Covers an output whose encoder was never added, never opened or is already closed.
  if (!muxer.audioEncoder || !avcodec_is_open(muxer.audioEncoder)) return;
  // A null frame starts draining; on a repeated flush the send fails and nothing more is written.
  if (avcodec_send_frame(muxer.audioEncoder, nullptr) == 0) writeAudioPackets(muxer);
}

// Each call also nulls its pointer, so closing twice does no harm. The samples are freed apart
// from the frame, which does not own them.
void closeAudioEncoder(MuxerOutput& muxer) {
  avcodec_free_context(&muxer.audioEncoder);
  av_frame_free(&muxer.audioFrame);
  av_freep(&muxer.audioSamples);
}
