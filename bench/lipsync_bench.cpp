// Lip-sync from run to run: the flash/beep clip (a white picture and a
// 1 kHz beep together for the first 0.1 s of every second) played RUNS times
// through the whole pipeline of this process, as a launch command plays it
// (test-card pre-roll, the intro, then the clip), and the stream output 1's
// ring carried decoded. Prints for every run the offset of each flash's beep
// (positive: the sound comes late) and the run's median, then the spread
// over all runs. Aim: every run within 20 ms. The clip's sound is AAC in MP4
// (as most films), or with "pcm" uncompressed in Matroska, which has no
// decoder priming before its first beep. With "web" the source is a web
// page instead: a stand-in for the off-screen browser sends a flash/beep
// page to the capture sinks (flash and beep stamped at the same moment), so
// the offsets are those of the capture input, the frame clock, the audio
// ring and the encoders alone.
// Usage: lipsync_bench [RUNS] [CLIP_SECONDS] [aac|pcm|web]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "control/switcher.h"
#include "pipeline_run.h"
#include "source_clips.h"
#include "stream_analysis.h"
#include "synthetic_web_page.h"
#include "test_support.h"

namespace {

constexpr int kSampleRate = 48000;
constexpr double kAimSeconds = 0.020;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0.0 : values[values.size() / 2];
}

// The clip's flashes: those after the intro's last picture.
std::vector<double> clipOffsets(const DecodedStream& decoded) {
  double introEnd = 0.0;
  for (const DecodedPicture& picture : decoded.pictures)
    if (classify(picture) == PictureKind::Intro) introEnd = picture.time;
  std::vector<double> offsets;
  for (const SyncOffset& sync : lipSyncOffsets(decoded))
    if (sync.flash > introEnd) offsets.push_back(sync.offset);
  return offsets;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  const double clipSeconds = argc > 2 ? std::atof(argv[2]) : 6.0;
  const std::string kind = argc > 3 ? argv[3] : "aac";
  const bool pcm = kind == "pcm";
  const bool web = kind == "web";
  test_support::TempDir dir;
  setenv("XDG_DATA_HOME", (dir.path() / "data").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (dir.path() / "run").c_str(), 1);
  std::filesystem::create_directories(dir.path() / "run");

  FlashBeepClip source;
  source.name = "lipsync";
  source.seconds = clipSeconds;
  source.pcmSound = pcm;
  std::printf("%d runs of a %.0f s flash/beep %s\n", runs, clipSeconds,
              web   ? "web page sent to the capture sinks"
              : pcm ? "clip, sound PCM in Matroska"
                    : "clip, sound AAC in MP4");
  const std::string clip = web ? std::string() : makeFlashBeepClip(dir.str(), source);
  if (!web && clip.empty()) {
    std::fprintf(stderr, "lipsync_bench: ffmpeg could not make the clip\n");
    return 1;
  }
  if (!preparePipeline(MORVEXT_PROGRAM_DIR, kSampleRate)) {
    std::fprintf(stderr, "lipsync_bench: the stream engine did not start\n");
    return 1;
  }

  std::vector<double> runMedians;
  int outside = 0;
  for (int run = 1; run <= runs; ++run) {
    PipelineRunOptions options;
    options.mediaPath = clip;
    options.sampleRate = kSampleRate;
    options.tailMs = 500;
    std::unique_ptr<SyntheticWebPage> page;
    if (web) {
      page = std::make_unique<SyntheticWebPage>();
      options.startAfterIntro = [](int output) { pipelineSwitcher().showWebSource(output); };
      options.playMs = static_cast<int64_t>(clipSeconds * 1000.0);
    }
    const PipelineRun result = runPipeline(options);
    page.reset();
    const std::string path = (dir.path() / "run.ts").string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(result.bytes.data()),
               static_cast<std::streamsize>(result.bytes.size()));
    const std::vector<double> offsets = clipOffsets(decodeStream(path, nullptr));
    std::printf("run %2d:", run);
    if (result.timedOut || result.mediaEnds < (web ? 1 : 2)) std::printf(" (did not end cleanly)");
    if (offsets.empty()) {
      std::printf(" no flash with a beep near it\n");
      ++outside;
      continue;
    }
    for (double offset : offsets) std::printf(" %+6.1f", offset * 1000.0);
    const double middle = median(offsets);
    runMedians.push_back(middle);
    if (std::fabs(middle) > kAimSeconds) ++outside;
    std::printf("  ms; median %+6.1f ms\n", middle * 1000.0);
    std::fflush(stdout);
  }
  finishPipeline();

  if (!runMedians.empty()) {
    const auto [low, high] = std::minmax_element(runMedians.begin(), runMedians.end());
    std::printf("\n%zu runs: run medians from %+.1f to %+.1f ms (spread %.1f ms); %d of %d runs"
                " outside +-%.0f ms (positive: sound late)\n",
                runMedians.size(), *low * 1000.0, *high * 1000.0, (*high - *low) * 1000.0,
                outside, runs, kAimSeconds * 1000.0);
  }
  return 0;
}
