// Encoding and muxing speed of the live stream: the time to convert and
// encode one 1280 x 720 picture, and how fast the muxer turns pictures and
// sound into transport-stream bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "stream/live_stream_ring.h"
#include "stream/muxer_output.h"
#include "stream/video_encoder.h"

namespace {

// A moving test pattern, so the encoder cannot skip unchanged macroblocks.
void drawPattern(std::vector<uint8_t>& canvas, int frame) {
  for (int row = 0; row < 720; ++row) {
    uint8_t* line = canvas.data() + row * 3840;
    for (int x = 0; x < 1280; ++x) {
      line[x * 3] = static_cast<uint8_t>(x + frame * 4);
      line[x * 3 + 1] = static_cast<uint8_t>(row + frame * 2);
      line[x * 3 + 2] = static_cast<uint8_t>((x ^ row) + frame);
    }
  }
}

struct LiveOutput {
  LiveOutput() {
    av_log_set_level(AV_LOG_ERROR);  // the encoder's statistics would hide the figures
    setupConverters();
    liveRingReset(liveStreamRing(1));
    openOutput(1);
  }
  ~LiveOutput() { closeOutput(1); }
  // One reader takes everything, as a renderer at the live edge would.
  void drain() {
    static std::vector<uint8_t> sink(1 << 20);
    while (reader.read(sink.data(), static_cast<int32_t>(sink.size())) > 0) {
    }
  }
  LiveRingReader reader{liveStreamRing(1), LiveRingStart::StreamStart};
};

void BM_EncodeLivePicture(benchmark::State& state) {
  LiveOutput output;
  std::vector<std::vector<uint8_t>> canvases(8, std::vector<uint8_t>(2764800));
  for (int i = 0; i < 8; ++i) drawPattern(canvases[static_cast<std::size_t>(i)], i);
  int frame = 0;
  for (auto _ : state) {
    convertCanvas(1, canvases[static_cast<std::size_t>(frame % 8)].data());
    writeLiveFrame(1, 1);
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
    convertCanvas(1, canvases[static_cast<std::size_t>(frame % 8)].data());
    const int64_t before = liveRingState(liveStreamRing(1)).published;
    writeLiveFrame(1, periods);
    bytes += liveRingState(liveStreamRing(1)).published - before;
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
  std::vector<uint8_t> canvas(2764800);
  int64_t bytes = 0;
  int frame = 0;
  for (auto _ : state) {
    state.PauseTiming();
    drawPattern(canvas, frame++);
    convertCanvas(1, canvas.data());
    state.ResumeTiming();
    const int64_t before = liveRingState(liveStreamRing(1)).published;
    writeLiveFrame(1, 1);
    bytes += liveRingState(liveStreamRing(1)).published - before;
    output.drain();
  }
  state.SetBytesProcessed(bytes);
  state.counters["stream_s_per_s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) / 60.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MuxerThroughput)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
