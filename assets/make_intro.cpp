// Makes the intro clip: three seconds of our own title (a dark blue
// gradient, the product name fading in over a rule that grows from the
// centre) with a soft two-note chime, encoded by the program's own stream
// encoders: H.264 and AC-3 in an MPEG transport stream.
// Usage: make_intro OUTPUT.ts
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <system_error>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "core/server_context.h"
#include "media/audio_sync_ring.h"
#include "media/canvas.h"
#include "media/rgb_to_i420.h"
#include "stream/live_stream_ring.h"
#include "stream/muxer_output.h"
#include "stream/video_encoder.h"
#include "title_picture.h"

namespace {

constexpr int kOutput = 1;
constexpr int kSampleRate = 48000;
// Thirty pictures a second, each standing for two periods of the stream's
// 60 Hz clock: plenty for a title card, with half the pictures to decode.
constexpr int kPicturesPerSecond = 30;
constexpr int kPeriodsPerPicture = kVideoFrameRate / kPicturesPerSecond;
constexpr int kPictures = 3 * kPicturesPerSecond;
constexpr double kSeconds = static_cast<double>(kPictures) / kPicturesPerSecond;

float clamp01(double value) {
  return static_cast<float>(value < 0.0 ? 0.0 : value > 1.0 ? 1.0 : value);
}

void drawTitle(RgbPicture& picture, double t) {
  for (int y = 0; y < picture.height; ++y) {
    const double down = static_cast<double>(y) / picture.height;
    const Rgb row{static_cast<uint8_t>(20 + 20 * down), static_cast<uint8_t>(30 + 40 * down),
                  static_cast<uint8_t>(70 + 80 * down)};
    picture.fillRect(0, y, picture.width, 1, row);
  }
  const int ruleWidth = static_cast<int>(800 * clamp01(t / 1.0));
  picture.fillRect((picture.width - ruleWidth) / 2, 560, ruleWidth, 6, {0x5a, 0xa0, 0xff});

  const std::string title = "MORVEXT";
  paintText(picture, (picture.width - textWidth(title, 15)) / 2, 260, 15, title,
            {0xff, 0xff, 0xff}, clamp01(t / 1.2));
  const std::string subtitle = "Media Center";
  paintText(picture, (picture.width - textWidth(subtitle, 5)) / 2, 420, 5, subtitle,
            {0xa0, 0xc8, 0xff}, clamp01((t - 0.6) / 1.2));
}

// The canvas the encoders take: I420 in the program's colours.
void toCanvas(const RgbPicture& picture, std::vector<uint8_t>& canvas) {
  static RgbToI420 converter;
  converter.convert(picture.bytes.data(), static_cast<size_t>(kCanvasWidth) * 3, false, kLayoutRGB,
                    kCanvasWidth, kCanvasHeight, canvas.data());
}

// A note that starts at START seconds with a 10 ms attack and fades out
// linearly from FADESTART over FADELENGTH.
double note(double t, double frequency, double level, double start, double fadeStart,
            double fadeLength) {
  if (t < start) return 0.0;
  const double attack = clamp01((t - start) / 0.01);
  const double fade = 1.0 - clamp01((t - fadeStart) / fadeLength);
  return level * attack * fade * std::sin(2.0 * std::numbers::pi * frequency * (t - start));
}

// The chime as 16-bit stereo, handed to the audio ring the encoder pulls from.
void queueChime(AudioSyncRing& ring) {
  ring.reset();
  ring.setSyncMode(false);
  ring.setSoundKind(CHANNEL_PLAYER);
  ring.setAudioEnabled(true);
  ring.setAudioGain(1.0f);
  const int total = static_cast<int>(kSeconds * kSampleRate) + kSampleRate / 10;
  constexpr int kBlock = 4800;
  std::vector<int16_t> block(kBlock * 2);
  for (int first = 0; first < total; first += kBlock) {
    for (int i = 0; i < kBlock; ++i) {
      const double t = static_cast<double>(first + i) / kSampleRate;
      const double value = 0.5 * (note(t, 660.0, 0.3, 0.0, 1.0, 2.0) +
                                  note(t, 990.0, 0.2, 0.6, 1.6, 1.4));
      const auto sample = static_cast<int16_t>(std::lround(value * 32767.0));
      block[static_cast<size_t>(i) * 2] = sample;
      block[static_cast<size_t>(i) * 2 + 1] = sample;
    }
    ring.pushAudio(CHANNEL_PLAYER, reinterpret_cast<const uint8_t*>(block.data()),
                   kBlock * 4, static_cast<int64_t>(first) * 1000000 / kSampleRate);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_intro OUTPUT.ts\n");
    return 2;
  }
  const std::filesystem::path out = argv[1];
  const std::filesystem::path partial = out.string() + ".part";
  std::error_code error;
  if (out.has_parent_path()) std::filesystem::create_directories(out.parent_path(), error);

  av_log_set_level(AV_LOG_ERROR);
  serverContext().audioSampleRate = kSampleRate;
  // Large: on the heap.
  auto chime = std::make_unique<AudioSyncRing>();
  queueChime(*chime);
  // The output's bytes collect in its live ring, from offset 0.
  auto ring = std::make_unique<LiveStreamRing>();
  MuxerOutput muxer(kOutput, ring.get());
  HeldPicture held;
  muxer.sound.store(chime.get());
  if (!openOutput(muxer)) {
    std::fprintf(stderr, "make_intro: the muxer did not open\n");
    return 1;
  }
  RgbPicture picture(kCanvasWidth, kCanvasHeight);
  std::vector<uint8_t> canvas(kCanvasBytes);
  for (int n = 0; n < kPictures; ++n) {
    drawTitle(picture, static_cast<double>(n) / kPicturesPerSecond);
    toCanvas(picture, canvas);
    held.take(canvas.data());
    writeLiveFrame(muxer, held, kPeriodsPerPicture);
  }
  closeOutput(muxer);

  {
    std::ofstream file(partial, std::ios::binary | std::ios::trunc);
    const LiveRingState state = liveRingState(*ring);  // a first stream: it starts at 0
    file.write(reinterpret_cast<const char*>(ring->data), state.published - state.streamStart);
    if (!file) {
      std::fprintf(stderr, "make_intro: could not write %s\n", partial.c_str());
      std::filesystem::remove(partial, error);
      return 1;
    }
  }
  std::filesystem::rename(partial, out, error);
  if (error) {
    std::fprintf(stderr, "make_intro: %s: %s\n", out.c_str(), error.message().c_str());
    return 1;
  }
  return 0;
}
