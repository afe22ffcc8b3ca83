// Encoding and muxing speed of the live stream: the time to take and
// encode one 1280 x 720 picture, how fast the muxer turns pictures and
// sound into transport-stream bytes, and the capture sinks' one colour
// conversion of a captured picture into I420.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "media/canvas.h"
#include "media/rgb_to_i420.h"
#include "stream/live_stream_ring.h"
#include "stream/muxer_output.h"
#include "stream/video_encoder.h"

namespace {

// A moving test pattern in the I420 canvas, so the encoder cannot skip
// unchanged macroblocks.
void drawPattern(std::vector<uint8_t>& canvas, int frame) {
  for (int row = 0; row < 720; ++row) {
    uint8_t* line = canvas.data() + row * 1280;
    for (int x = 0; x < 1280; ++x) line[x] = static_cast<uint8_t>(x + row + frame * 4);
  }
  uint8_t* chroma = canvas.data() + kCanvasLumaBytes;
  for (int row = 0; row < 720; ++row) {  // both chroma planes, 360 rows each
    uint8_t* line = chroma + row * 640;
    for (int x = 0; x < 640; ++x) line[x] = static_cast<uint8_t>((x ^ row) + frame);
  }
}

struct LiveOutput {
  LiveOutput() {
    av_log_set_level(AV_LOG_ERROR);  // the encoder's statistics would hide the figures
    openOutput(muxer);
  }
  ~LiveOutput() { closeOutput(muxer); }
  void take(const std::vector<uint8_t>& canvas) { picture.take(canvas.data()); }
  void write(int periods) { writeLiveFrame(muxer, picture, periods); }
  int64_t published() const { return liveRingState(*ring).published; }
  // One reader takes everything, as a renderer at the live edge would.
  void drain() {
    static std::vector<uint8_t> sink(1 << 20);
    while (reader.read(sink.data(), static_cast<int32_t>(sink.size())) > 0) {
    }
  }
  std::unique_ptr<LiveStreamRing> ring = std::make_unique<LiveStreamRing>();
  MuxerOutput muxer{1, ring.get()};
  HeldPicture picture;
  LiveRingReader reader{*ring, LiveRingStart::StreamStart};
};

// A captured page picture as the sinks receive it into the I420 slot:
// 1280 x 720 RGBA (the direct sink), 1024 x 600 padded BGR (the external).
void BM_ConvertCapturedPicture(benchmark::State& state) {
  const int layout = static_cast<int>(state.range(0));
  const int width = layout == kLayoutRGBA ? 1280 : 1024;
  const int height = layout == kLayoutRGBA ? 720 : 600;
  const size_t stride = layout == kLayoutRGBA ? static_cast<size_t>(width) * 4
                                              : (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
  std::vector<uint8_t> source(stride * static_cast<size_t>(height));
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i * 7 + (i >> 11));
  std::vector<uint8_t> picture(i420Bytes(width, height));
  RgbToI420 converter;
  for (auto _ : state) {
    converter.convert(source.data(), stride, true, layout, width, height, picture.data());
    benchmark::DoNotOptimize(picture.data());
  }
  state.counters["pictures_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ConvertCapturedPicture)->Arg(kLayoutRGBA)->Arg(kLayoutBGR)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EncodeLivePicture(benchmark::State& state) {
  LiveOutput output;
  std::vector<std::vector<uint8_t>> canvases(8, std::vector<uint8_t>(kCanvasBytes));
  for (int i = 0; i < 8; ++i) drawPattern(canvases[static_cast<std::size_t>(i)], i);
  int frame = 0;
  for (auto _ : state) {
    output.take(canvases[static_cast<std::size_t>(frame % 8)]);
    output.write(1);
    ++frame;
    if (frame % 64 == 0) output.drain();
  }
  state.counters["pictures_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EncodeLivePicture)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

// Moving pictures that stand for N frame periods each (2: a 30-picture
// film), which the live stream encodes once for each period: the time per
// source picture, and the stream's kilobits per second of stream time.
void BM_EncodeMovingPictureStandingFor(benchmark::State& state) {
  const int periods = static_cast<int>(state.range(0));
  LiveOutput output;
  std::vector<std::vector<uint8_t>> canvases(8, std::vector<uint8_t>(2764800));
  for (int i = 0; i < 8; ++i) drawPattern(canvases[static_cast<std::size_t>(i)], i);
  int64_t bytes = 0;
  int frame = 0;
  for (auto _ : state) {
    output.take(canvases[static_cast<std::size_t>(frame % 8)]);
    const int64_t before = output.published();
    output.write(periods);
    bytes += output.published() - before;
    ++frame;
    output.drain();
  }
  state.counters["stream_kbit_per_s"] = static_cast<double>(bytes) * 8 / 1000 /
                                        (static_cast<double>(state.iterations()) * periods / 60.0);
}
BENCHMARK(BM_EncodeMovingPictureStandingFor)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0)
    ->UseRealTime();

// Pictures and their AC-3 sound through the muxer into the ring: bytes of
// transport stream and seconds of stream made per second.
void BM_MuxerThroughput(benchmark::State& state) {
  LiveOutput output;
  std::vector<uint8_t> canvas(kCanvasBytes);
  int64_t bytes = 0;
  int frame = 0;
  for (auto _ : state) {
    state.PauseTiming();
    drawPattern(canvas, frame++);
    output.take(canvas);
    state.ResumeTiming();
    const int64_t before = output.published();
    output.write(1);
    bytes += output.published() - before;
    output.drain();
  }
  state.SetBytesProcessed(bytes);
  state.counters["stream_s_per_s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) / 60.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MuxerThroughput)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
