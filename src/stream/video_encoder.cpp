#include "stream/video_encoder.h"

#include <cstdio>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include "media/canvas.h"
#include "platform/thread_scheduling.h"
#include "stream/encoder_stream.h"
#include "stream/library_failure.h"
#include "stream/muxer_output.h"
#include "stream/stream_config.h"
#include "stream/text_overlay.h"

namespace {

constexpr int kChromaWidth = kVideoWidth / 2;
constexpr int kChromaHeight = kVideoHeight / 2;
constexpr int kLumaBytes = kVideoWidth * kVideoHeight;
constexpr int kChromaBytes = kChromaWidth * kChromaHeight;
// One thread: x264's sliced threads cost a 720p60 stream a third more
// processor time (their hand-offs) at the same PSNR, and one thread
// encodes a picture in a small part of its frame period.
constexpr int kEncoderThreads = 1;

void copyPlane(uint8_t* target, int targetStride, const uint8_t* source, int width, int height) {
  for (int r = 0; r < height; ++r)
    std::memcpy(target + static_cast<std::ptrdiff_t>(r) * targetStride,
                source + static_cast<std::ptrdiff_t>(r) * width, static_cast<size_t>(width));
}

// Everything that came out of the encoder goes to the interleaving writer;
// a key frame among it is where the next second of stream time counts from.
void writeVideoPackets(MuxerOutput& muxer) {
  const int64_t keyFramePts = writeEncodedPackets(muxer, muxer.videoEncoder, muxer.videoStream,
                                                  1013, "Error while writing video frame: ");
  if (keyFramePts < 0) return;
  muxer.lastKeyFramePts = keyFramePts;
  ++muxer.keyFramesEncoded;
}

}  // namespace

HeldPicture::HeldPicture() : frame_(av_frame_alloc()) {
  if (!frame_) endWithLibraryFailure(1009, "Could not allocate video frame\n");
  frame_->format = AV_PIX_FMT_YUV420P;
  frame_->width = kVideoWidth;
  frame_->height = kVideoHeight;
}

// The picture's planes are made, and painted black, when first used: those
// of an output that is never driven cost nothing.
void HeldPicture::ensurePlanes() {
  if (frame_->data[0] != nullptr) return;
  const int allocated = av_frame_get_buffer(frame_, 0);
  if (allocated < 0) endWithLibraryError(1010, "Could not allocate picture: ", allocated);
  for (int plane = 0; plane < 3; ++plane) {
    const int rows = plane == 0 ? kVideoHeight : kChromaHeight;
    std::memset(frame_->data[plane], plane == 0 ? kBlackLuma : kNeutralChroma,
                static_cast<std::size_t>(frame_->linesize[plane]) * rows);
  }
}

const uint8_t* HeldPicture::lumaPlaneIfMade() const { return frame_->data[0]; }

AVFrame* HeldPicture::frame() {
  ensurePlanes();
  return frame_;
}

HeldPicture::~HeldPicture() { av_frame_free(&frame_); }

void HeldPicture::take(const uint8_t* canvas) {
  if (canvas == nullptr) return;
  ensurePlanes();
  // An encoder that still held the frame keeps its own copy of it.
  if (av_frame_make_writable(frame_) < 0) return;
  static_assert(kCanvasWidth == kVideoWidth && kCanvasHeight == kVideoHeight);
  copyPlane(frame_->data[0], frame_->linesize[0], canvas, kVideoWidth, kVideoHeight);
  copyPlane(frame_->data[1], frame_->linesize[1], canvas + kLumaBytes, kChromaWidth,
            kChromaHeight);
  copyPlane(frame_->data[2], frame_->linesize[2], canvas + kLumaBytes + kChromaBytes,
            kChromaWidth, kChromaHeight);
}

void writeLiveFrame(MuxerOutput& muxer, HeldPicture& picture, int count, int64_t picturePts) {
  if (!muxer.open.load()) return;
  writePicture(muxer, picture.frame(), 0, count, picturePts);
}

void writeTestCardFrame(MuxerOutput& muxer, int overlayNumber) {
  if (!muxer.open.load()) return;
  AVFrame* frame = muxer.videoFrame;
  if (av_frame_make_writable(frame) < 0) return;
  const uint8_t* card = testCardLuma();
  for (int r = 0; r < kVideoHeight; ++r) {
    uint8_t* row = frame->data[0] + r * frame->linesize[0];
    if (card) {
      for (int c = 0; c < kVideoWidth; ++c) row[c] = limitedLuma(card[r * kVideoWidth + c]);
    } else {
      std::memset(row, kBlackLuma, kVideoWidth);
    }
  }
  for (int plane = 1; plane <= 2; ++plane) {
    for (int r = 0; r < kChromaHeight; ++r) {
      std::memset(frame->data[plane] + r * frame->linesize[plane], kNeutralChroma, kChromaWidth);
    }
  }
  writePicture(muxer, frame, overlayNumber, 1);
}

void addVideoStream(MuxerOutput& muxer) {
  const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
  if (!codec) codec = avcodec_find_encoder(AV_CODEC_ID_H264);
  AVCodecContext* encoder = addEncoderStream(muxer, codec, AV_CODEC_ID_H264, muxer.videoStream);
  muxer.videoEncoder = encoder;

  StreamConfig config = streamConfig();
  encoder->codec_id = codec->id;
  encoder->bit_rate = 6000000;
  encoder->bit_rate_tolerance = 600000;
  encoder->width = kVideoWidth;
  encoder->height = kVideoHeight;
  encoder->time_base = AVRational{1, kVideoFrameRate};
  encoder->framerate = AVRational{kVideoFrameRate, 1};
  muxer.videoStream->time_base = encoder->time_base;
  encoder->gop_size = config.keyFrameInterval;
  encoder->pix_fmt = AV_PIX_FMT_YUV420P;
  // The canvas's colours, written into the stream's VUI so the TV decodes
  // them with the matrix and range they were made with.
  encoder->colorspace = AVCOL_SPC_BT709;
  encoder->color_primaries = AVCOL_PRI_BT709;
  encoder->color_trc = AVCOL_TRC_BT709;
  encoder->color_range = AVCOL_RANGE_MPEG;
  encoder->max_b_frames = config.maxBFrames;
  encoder->mb_decision = config.macroblockDecision;
  encoder->thread_count = kEncoderThreads;
  encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
}

void openVideoEncoder(MuxerOutput& muxer) {
  AVCodecContext* encoder = muxer.videoEncoder;
  av_opt_set(encoder->priv_data, "preset", "ultrafast", 0);
  av_opt_set(encoder->priv_data, "profile", "baseline", 0);
  av_opt_set(encoder->priv_data, "tune", "zerolatency", 0);
  // A picture forced to be a key frame is an IDR, where a decoder can start.
  av_opt_set_int(encoder->priv_data, "forced-idr", 1, 0);

  AVDictionary* options = nullptr;
  // The encoder's worker threads start here and take this thread's policy.
  int opened = 0;
  {
    platform::BatchSchedulingScope batchWorkers;
    opened = avcodec_open2(encoder, encoder->codec, &options);
  }
  av_dict_free(&options);
  if (opened < 0) endWithLibraryError(1007, "Could not open video codec: ", opened);
  int copied = avcodec_parameters_from_context(muxer.videoStream->codecpar, encoder);
  if (copied < 0) endWithLibraryError(1007, "Could not open video codec: ", copied);

  muxer.videoFrame = av_frame_alloc();
  if (!muxer.videoFrame) endWithLibraryFailure(1009, "Could not allocate video frame\n");
  muxer.videoFrame->format = encoder->pix_fmt;
  muxer.videoFrame->width = encoder->width;
  muxer.videoFrame->height = encoder->height;
  int allocated = av_frame_get_buffer(muxer.videoFrame, 0);
  if (allocated < 0) endWithLibraryError(1010, "Could not allocate picture: ", allocated);
  for (int plane = 0; plane < 3; ++plane) {
    int rows = plane == 0 ? kVideoHeight : kChromaHeight;
    std::memset(muxer.videoFrame->data[plane], plane == 0 ? kBlackLuma : kNeutralChroma,
                static_cast<std::size_t>(muxer.videoFrame->linesize[plane]) * rows);
  }
  muxer.videoFrame->pts = 0;
}

void encodeVideoFrame(MuxerOutput& muxer, AVFrame* frame, int overlayNumber) {
  frame->pts = muxer.videoFrame->pts;
  if (overlayNumber != 0 && frame->format == AV_PIX_FMT_YUV420P) {
    drawPictureOverlay(frame->data[0], frame->linesize[0], kVideoWidth, kVideoHeight,
                       muxer.picturesWritten.load());
  }
  frame->pict_type = muxer.forceKeyFrame ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
  int sent = avcodec_send_frame(muxer.videoEncoder, frame);
  if (sent < 0) endWithLibraryError(1012, "Error encoding video frame: ", sent);
  writeVideoPackets(muxer);
  muxer.picturesWritten.fetch_add(1);
}

void flushVideoEncoder(MuxerOutput& muxer) {
  // Lets a close run on an output whose encoder was never made or never opened.
  if (!muxer.videoEncoder || !avcodec_is_open(muxer.videoEncoder)) return;
  // A null frame switches the encoder to draining: it gives up its delayed packets and accepts no
  // further frames, so this belongs at the very end.
  if (avcodec_send_frame(muxer.videoEncoder, nullptr) == 0) writeVideoPackets(muxer);
}

void closeVideoEncoder(MuxerOutput& muxer) {
  // Both calls accept null and reset the pointer, so closing twice does no harm and a later flush
  // finds no encoder.
  avcodec_free_context(&muxer.videoEncoder);
  av_frame_free(&muxer.videoFrame);
}
