/*
 * Decodes a streamed file into figures for each picture and one channel of sound, then interprets
 * them. decodeStream feeds the demuxed packets to two decoders, and takePicture and takeSound
 * reduce the frames to mean colours, numbers and samples placed by time. The remaining public
 * functions need only that result: classify names a picture by its figures, pictureRuns groups
 * neighbours of one kind, and lipSyncOffsets pairs what flashTimes and beepTimes find. Picture and
 * sound times are both in seconds from the container's time stamps, so they can be compared
 * directly.
 */
#include "stream_analysis.h"

#include <cmath>
#include <cstdlib>
#include <map>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "source_clips.h"

namespace {

constexpr int kCardWidth = 1280;
constexpr int kCardHeight = 720;
// The pre-roll's overlay text covers luma rows 64 to 191.
constexpr int kBelowOverlayRow = 200;
constexpr float kBeepLevel = 0.1f;
// Seconds of quiet that must come before a loud sample for it to count as a new beep.
constexpr double kQuietBeforeBeep = 0.3;

// Owns one codec context. The destructor also serves the early returns in decodeStream, since
// avcodec_free_context accepts a pointer that is still null.
struct Decoder {
  AVCodecContext* context = nullptr;
  ~Decoder() { avcodec_free_context(&context); }
  bool open(const AVStream* stream) {
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) return false;
    context = avcodec_alloc_context3(codec);
    if (!context || avcodec_parameters_to_context(context, stream->codecpar) < 0) return false;
    // Tells the decoder the unit of the packets' time stamps, which it needs when it has to adjust
    // them, as when trimming samples.
    context->pkt_timebase = stream->time_base;
    return avcodec_open2(context, codec, nullptr) == 0;
  }
};

// Steps from row to row by the stride, because decoders may pad rows beyond the visible width; the
// padding stays out of the mean.
double planeMean(const uint8_t* plane, int stride, int width, int height) {
  uint64_t sum = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) sum += plane[static_cast<ptrdiff_t>(y) * stride + x];
  return static_cast<double>(sum) / (static_cast<double>(width) * height);
}

double cardDifference(const AVFrame* frame, const uint8_t* card) {
  // 255 is the largest difference possible, so a missing card or another picture size can never
  // pass for the card in classify.
  if (!card || frame->width != kCardWidth || frame->height != kCardHeight) return 255.0;
  uint64_t sum = 0;
  for (int y = kBelowOverlayRow; y < kCardHeight; ++y) {
    const uint8_t* row = frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0];
    // The card's rows are packed at 1280 bytes each, while the frame's rows follow its own
    // linesize.
    const uint8_t* expected = card + static_cast<ptrdiff_t>(y) * kCardWidth;
    for (int x = 0; x < kCardWidth; ++x) sum += static_cast<uint64_t>(std::abs(row[x] - expected[x]));
  }
  return static_cast<double>(sum) / (static_cast<double>(kCardWidth) * (kCardHeight - kBelowOverlayRow));
}

// Averages a square of 2 * HALF pixels a side. The caller must keep it inside the picture, as
// nothing is clipped here.
double boxMean(const AVFrame* frame, int centreX, int centreY, int half) {
  return planeMean(frame->data[0] + static_cast<ptrdiff_t>(centreY - half) * frame->linesize[0] +
                       (centreX - half),
                   frame->linesize[0], 2 * half, 2 * half);
}

// Reads the bars of a numbered picture: each must be clearly white or
// clearly black, and the marker white.
int pictureNumber(const AVFrame* frame) {
  if (frame->width != kCardWidth || frame->height != kCardHeight) return -1;
  constexpr double kWhite = 160.0, kBlack = 60.0;
  int number = 0;
  for (int bar = 0; bar <= kNumberBits; ++bar) {
    // Samples 40 x 40 pixels at the bar's centre, away from edges blurred by the encoder. Bar 3
    // spans columns 356 to 455 and is read from 386 to 425.
    const double level = boxMean(frame, bar * kNumberBarPitch + 8 + kNumberBarWidth / 2,
                                 kNumberBarHeight / 2, 20);
    if (level > kBlack && level < kWhite) return -1;
    const bool white = level >= kWhite;
    // Without the marker an all-black picture would read as number 0.
    if (bar == 0 && !white) return -1;
    // Lowest bit first: bars 1 and 3 white give 1 + 4 = 5.
    if (bar > 0 && white) number |= 1 << (bar - 1);
  }
  return number;
}

double seconds(int64_t pts, AVRational base) {
  return static_cast<double>(pts) * base.num / base.den;
}

void takePicture(DecodedStream& out, const AVFrame* frame, AVRational base,
                 const std::map<int64_t, int64_t>& positions, const uint8_t* card) {
  DecodedPicture picture;
  const int64_t pts = frame->best_effort_timestamp;
  picture.time = seconds(pts, base);
  // Frames leave the decoder later than their packets went in, so the byte position is looked up
  // by time stamp. Without a match bytePos keeps its default.
  auto found = positions.find(pts);
  if (found != positions.end()) picture.bytePos = found->second;
  picture.meanY = planeMean(frame->data[0], frame->linesize[0], frame->width, frame->height);
  // Half the width and height for the colour planes: this takes the frame to be 4:2:0.
  picture.meanU = planeMean(frame->data[1], frame->linesize[1], frame->width / 2, frame->height / 2);
  picture.meanV = planeMean(frame->data[2], frame->linesize[2], frame->width / 2, frame->height / 2);
  picture.cardDifference = cardDifference(frame, card);
  picture.number = pictureNumber(frame);
  out.pictures.push_back(picture);
}

void takeSound(DecodedStream& out, const AVFrame* frame, AVRational base) {
  // Only planar float is taken, where data[0] holds the first channel alone.
  if (frame->format != AV_SAMPLE_FMT_FLTP || frame->nb_samples <= 0) return;
  const double start = seconds(frame->best_effort_timestamp, base);
  // The first frame fixes the rate and the time of sample 0 for all that follow.
  if (out.sampleRate == 0) {
    out.sampleRate = frame->sample_rate;
    out.soundStart = start;
  }
  // Samples are placed by time stamp, not appended, so a gap in the stream stays visible as
  // silence. With sound starting at 1.000 s, a frame stamped 1.032 s goes to index 1536 at 48 kHz.
  // Rounding absorbs the floating-point error.
  const auto first = static_cast<int64_t>(std::llround((start - out.soundStart) * out.sampleRate));
  if (first < 0) return;
  const auto end = static_cast<size_t>(first + frame->nb_samples);
  if (out.left.size() < end) out.left.resize(end, 0.0f);
  const auto* samples = reinterpret_cast<const float*>(frame->data[0]);
  for (int i = 0; i < frame->nb_samples; ++i) out.left[static_cast<size_t>(first + i)] = samples[i];
}

}  // namespace

DecodedStream decodeStream(const std::string& path, const uint8_t* cardLuma) {
  DecodedStream out;
  AVFormatContext* format = nullptr;
  // On failure avformat_open_input frees the context itself, so there is nothing to close here.
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return out;
  if (avformat_find_stream_info(format, nullptr) < 0) {
    avformat_close_input(&format);
    return out;
  }
  const int videoIndex = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  const int audioIndex = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  Decoder video, audio;
  if (videoIndex < 0 || audioIndex < 0 || !video.open(format->streams[videoIndex]) ||
      !audio.open(format->streams[audioIndex])) {
    avformat_close_input(&format);
    return out;
  }
  // Set only once both decoders are open; the returns above leave it false for the caller to
  // check.
  out.opened = true;
  const AVRational videoBase = format->streams[videoIndex]->time_base;
  const AVRational audioBase = format->streams[audioIndex]->time_base;
  std::map<int64_t, int64_t> positions;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();

  auto drain = [&](Decoder& decoder, bool isVideo) {
    for (;;) {
      int got = avcodec_receive_frame(decoder.context, frame);
      // EAGAIN means the decoder wants another packet, EOF that it has been flushed empty. Neither
      // is an error.
      if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return;
      if (got < 0) {
        ++out.decodeErrors;
        return;
      }
      // A damaged frame is counted but still measured, so the list of pictures keeps its place in
      // time.
      if (frame->decode_error_flags != 0 || (frame->flags & AV_FRAME_FLAG_CORRUPT)) ++out.decodeErrors;
      if (isVideo)
        takePicture(out, frame, videoBase, positions, cardLuma);
      else
        takeSound(out, frame, audioBase);
      av_frame_unref(frame);
    }
  };

  while (av_read_frame(format, packet) >= 0) {
    const bool isVideo = packet->stream_index == videoIndex;
    const bool isAudio = packet->stream_index == audioIndex;
    if (isVideo) {
      out.videoPts.push_back(packet->pts);
      out.videoDts.push_back(packet->dts);
      // Stored before the packet is sent, because drain may hand out its frame straight away.
      positions[packet->pts] = packet->pos;
    } else if (isAudio) {
      out.audioPts.push_back(packet->pts);
    }
    if (isVideo || isAudio) {
      Decoder& decoder = isVideo ? video : audio;
      if (avcodec_send_packet(decoder.context, packet) < 0) ++out.decodeErrors;
      // Emptying the decoder after each packet makes room for the next one to be accepted.
      drain(decoder, isVideo);
    }
    av_packet_unref(packet);
  }
  for (Decoder* decoder : {&video, &audio}) {
    // A null packet starts the flush, which brings out the frames the decoder was still holding
    // back.
    avcodec_send_packet(decoder->context, nullptr);
    drain(*decoder, decoder == &video);
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avformat_close_input(&format);
  return out;
}

PictureKind classify(const DecodedPicture& picture) {
  // Tested first, so a picture that matches the card is a card whatever its mean colours are.
  if (picture.cardDifference < 12.0) return PictureKind::Card;
  // 128 is colourless in both chroma planes, so this keeps tinted pictures out of black and white.
  const bool neutral = std::abs(picture.meanU - 128.0) < 8.0 && std::abs(picture.meanV - 128.0) < 8.0;
  if (neutral && picture.meanY < 24.0) return PictureKind::Black;
  if (neutral && picture.meanY > 180.0) return PictureKind::White;
  // The intro's dark blue title.
  if (picture.meanU > 140.0 && picture.meanY < 120.0) return PictureKind::Intro;
  return PictureKind::Other;
}

const char* kindName(PictureKind kind) {
  switch (kind) {
    case PictureKind::Card: return "card";
    case PictureKind::Black: return "black";
    case PictureKind::Intro: return "intro";
    case PictureKind::White: return "white";
    case PictureKind::Other: return "other";
  }
  return "?";
}

std::vector<PictureRun> pictureRuns(const std::vector<DecodedPicture>& pictures) {
  std::vector<PictureRun> runs;
  for (size_t i = 0; i < pictures.size(); ++i) {
    const PictureKind kind = classify(pictures[i]);
    // A run grows while the kind stays the same: black, black, card gives {Black, 0, 2} and {Card,
    // 2, 1}.
    if (!runs.empty() && runs.back().kind == kind)
      ++runs.back().count;
    else
      runs.push_back({kind, i, 1});
  }
  return runs;
}

std::vector<double> flashTimes(const DecodedStream& stream) {
  std::vector<double> times;
  bool white = false;
  for (const DecodedPicture& picture : stream.pictures) {
    const bool now = picture.meanY > 180.0;
    // Only the change to white counts, so a flash lasting several pictures gives one time, that of
    // its first picture.
    if (now && !white) times.push_back(picture.time);
    white = now;
  }
  return times;
}

std::vector<double> beepTimes(const DecodedStream& stream) {
  std::vector<double> times;
  if (stream.sampleRate <= 0) return times;
  // A tone's wave passes through zero, so single quiet samples also occur inside a beep. Only a
  // long stretch, 14,400 samples at 48 kHz, separates two beeps.
  const auto quietNeeded = static_cast<size_t>(kQuietBeforeBeep * stream.sampleRate);
  size_t quiet = quietNeeded;  // the stream may open with a beep
  for (size_t i = 0; i < stream.left.size(); ++i) {
    if (std::fabs(stream.left[i]) < kBeepLevel) {
      ++quiet;
      continue;
    }
    if (quiet >= quietNeeded) times.push_back(stream.soundStart + static_cast<double>(i) / stream.sampleRate);
    // Any loud sample restarts the count, so the rest of the same beep adds no further times.
    quiet = 0;
  }
  return times;
}

std::vector<SyncOffset> lipSyncOffsets(const DecodedStream& stream) {
  const std::vector<double> beeps = beepTimes(stream);
  std::vector<SyncOffset> offsets;
  for (double flash : flashTimes(stream)) {
    // Starts outside the 0.5 s limit below, so a flash with no beep near it is left out. A
    // positive offset means late sound: flash at 10.00 s and beep at 10.03 s give +0.03.
    double best = 1.0;
    for (double beep : beeps)
      if (std::fabs(beep - flash) < std::fabs(best)) best = beep - flash;
    if (std::fabs(best) < 0.5) offsets.push_back({flash, best});
  }
  return offsets;
}

double soundLevel(const DecodedStream& stream, double from, double to) {
  if (stream.sampleRate <= 0) return 0.0;
  auto index = [&](double t) {
    double i = (t - stream.soundStart) * stream.sampleRate;
    // Clamped before the cast, as converting a negative double to size_t is undefined. Times past
    // the end are cut to the sample count.
    if (i < 0) i = 0;
    return std::min(static_cast<size_t>(i), stream.left.size());
  };
  const size_t first = index(from), last = index(to);
  // An empty or reversed range counts as silence, which also avoids dividing by zero below.
  if (last <= first) return 0.0;
  double sum = 0.0;
  for (size_t i = first; i < last; ++i) sum += static_cast<double>(stream.left[i]) * stream.left[i];
  // Root mean square, so a steady sine with a peak of 0.1 gives about 0.071.
  return std::sqrt(sum / static_cast<double>(last - first));
}
