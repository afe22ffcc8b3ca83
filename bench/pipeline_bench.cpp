// The whole pipeline in real time on a 30 s 1920 x 1080 H.264 + AAC file
// (a moving test picture that flashes white with a beep once a second),
// against the ffmpeg program doing the equivalent transcode at its input's
// pace. Prints: CPU seconds per stream second of both and their ratio, peak
// resident memory, the time from the play request to the first byte of the
// file's own pictures in output 1's ring, and the lip-sync offsets.
// Usage: pipeline_bench [SECONDS]
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "control/engine.h"
#include "control/output.h"
#include "media/canvas.h"
#include "media/frame_store.h"
#include "media/media_sources.h"
#include "memory_breakdown.h"
#include "pipeline_run.h"
#include "source_clips.h"
#include "stream/canvas_set.h"
#include "stream/live_stream_ring.h"
#include "stream/output_stream.h"
#include "stream/video_encoder.h"
#include "stream_analysis.h"
#include "test_support.h"

extern char** environ;

namespace {

constexpr int kSampleRate = 48000;
// CPU is measured over this part of the file's own pictures, well inside
// them: no intro, no switch, no repeated last picture.
constexpr double kSettleSeconds = 2.0;

double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }

// The process's CPU seconds when the ring had delivered BYTEPOS bytes.
const RingSample* sampleAt(const PipelineRun& run, int64_t bytePos) {
  for (const RingSample& sample : run.samples)
    if (static_cast<int64_t>(sample.bytes) > bytePos) return &sample;
  return nullptr;
}

struct ChildUsage {
  bool ran = false;
  double cpuSeconds = 0.0;
  double wallSeconds = 0.0;
  long peakKb = 0;
};

// The high-water mark of a running process's own memory. (The rusage of a
// child also counts the parent's pages it shared before its exec.)
long residentPeakKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

ChildUsage runAndMeasure(const std::vector<std::string>& args) {
  ChildUsage usage;
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  timespec begin{}, end{};
  clock_gettime(CLOCK_MONOTONIC, &begin);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return usage;
  int status = 0;
  rusage child{};
  for (;;) {
    const pid_t done = wait4(pid, &status, WNOHANG, &child);
    if (done == pid) break;
    if (done < 0) return usage;
    usage.peakKb = std::max(usage.peakKb, residentPeakKb(pid));
    usleep(100000);
  }
  clock_gettime(CLOCK_MONOTONIC, &end);
  usage.ran = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  usage.cpuSeconds = seconds(child.ru_utime) + seconds(child.ru_stime);
  usage.wallSeconds = static_cast<double>(end.tv_sec - begin.tv_sec) +
                      static_cast<double>(end.tv_nsec - begin.tv_nsec) / 1e9;
  return usage;
}

// The regions whose residency the memory watch reports (a canvas never
// painted is untouched). The frame slots' buffers are read while the player fills them: a slot's
// buffer is only replaced when it is first written, and mincore takes any address.
std::vector<std::pair<std::string, bench::MemoryRegion>> namedRegions() {
  std::vector<std::pair<std::string, bench::MemoryRegion>> regions;
  for (int output = 1; output < Engine::kOutputs; ++output) {
    OutputStream* stream = pipelineEngine().output(output).stream();
    if (stream == nullptr) continue;
    regions.push_back({"live ring " + std::to_string(output),
                       {stream->ring().data, static_cast<size_t>(kLiveRingBytes)}});
    for (int i = 0; i < kCanvasBuffersPerSet; ++i) {
      regions.push_back(
          {"canvases of output " + std::to_string(output),
           {stream->canvases().paintedBuffer(i), static_cast<size_t>(kCanvasBufferSize)}});
    }
    // The held picture's luma, once made.
    const uint8_t* luma = stream->picture().lumaPlaneIfMade();
    regions.push_back({"encoder's copy of output " + std::to_string(output) + " (luma)",
                       {luma, luma ? static_cast<size_t>(kCanvasLumaBytes) : 0}});
  }
  FrameStore& frames = pipelineMedia().frameStore();
  const char* names[kSourceCount] = {"frame slots: player 1", "frame slots: player 2",
                                     "frame slots: web"};
  for (int source = 0; source < kSourceCount; ++source) {
    for (int i = 0; i < kSlotsPerSource; ++i) {
      const FrameSlot& slot = frames.frameSlot(source, i);
      regions.push_back({names[source], {slot.buffer, slot.capacity}});
    }
  }
  return regions;
}

}  // namespace

int main(int argc, char** argv) {
  const double clipSeconds = argc > 1 ? std::atof(argv[1]) : 30.0;
  test_support::TempDir dir;
  setenv("XDG_DATA_HOME", (dir.path() / "data").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (dir.path() / "run").c_str(), 1);
  std::filesystem::create_directories(dir.path() / "run");

  FlashBeepClip source;
  source.name = "bench_1080p";
  source.background = "testsrc2";
  source.width = 1920;
  source.height = 1080;
  source.frameRate = 30;
  source.seconds = clipSeconds;
  std::printf("making a %.0f s %dx%d H.264 + AAC clip...\n", clipSeconds, source.width,
              source.height);
  const std::string clip = makeFlashBeepClip(dir.str(), source);
  if (clip.empty()) {
    std::fprintf(stderr, "pipeline_bench: ffmpeg could not make the clip\n");
    return 1;
  }

  // Our pipeline, in real time.
  if (!preparePipeline(MORVEXT_PROGRAM_DIR, kSampleRate)) {
    std::fprintf(stderr, "pipeline_bench: the stream engine did not start\n");
    return 1;
  }
  std::printf("streaming it through the pipeline...\n");
  const std::string ours = (dir.path() / "ours.ts").string();
  PipelineRunOptions options;
  options.mediaPath = clip;
  options.streamPath = ours;
  options.sampleRate = kSampleRate;
  options.deadlineMs = static_cast<int64_t>(clipSeconds * 1000) + 60000;
  bench::PeakMemoryWatch memory(namedRegions);
  const PipelineRun run = runPipeline(options);
  memory.stop();
  finishPipeline();
  rusage self{};
  getrusage(RUSAGE_SELF, &self);
  if (run.timedOut || run.mediaEnds < 2) std::printf("warning: the run did not end cleanly\n");

  const DecodedStream decoded = decodeStream(ours, testCardLuma());
  const auto& pictures = decoded.pictures;
  size_t lastIntro = 0;
  for (size_t i = 0; i < pictures.size(); ++i)
    if (classify(pictures[i]) == PictureKind::Intro) lastIntro = i;
  size_t firstFile = pictures.size();
  for (size_t i = lastIntro + 1; i < pictures.size(); ++i) {
    const PictureKind kind = classify(pictures[i]);
    if (kind == PictureKind::Other || kind == PictureKind::White) {
      firstFile = i;
      break;
    }
  }
  if (lastIntro == 0 || firstFile == pictures.size() || pictures[firstFile].bytePos < 0) {
    std::fprintf(stderr, "pipeline_bench: the file's pictures were not found in the stream\n");
    return 1;
  }

  const RingSample* firstByte = sampleAt(run, pictures[firstFile].bytePos);
  // The CPU window: from a little after the file's first picture until a
  // little before the player had decoded all of it.
  const double windowStart = pictures[firstFile].time + kSettleSeconds;
  const double windowEnd = pictures[firstFile].time + clipSeconds - 2.0 * kSettleSeconds;
  const DecodedPicture* from = nullptr;
  const DecodedPicture* to = nullptr;
  for (const DecodedPicture& picture : pictures) {
    if (!from && picture.time >= windowStart) from = &picture;
    if (picture.time <= windowEnd) to = &picture;
  }
  const RingSample* cpuFrom = from ? sampleAt(run, from->bytePos) : nullptr;
  const RingSample* cpuTo = to ? sampleAt(run, to->bytePos) : nullptr;
  if (!firstByte || !cpuFrom || !cpuTo || to->time <= from->time) {
    std::fprintf(stderr, "pipeline_bench: the measuring window is empty\n");
    return 1;
  }
  const double streamSeconds = to->time - from->time;
  const double ourCpu = (cpuTo->cpuSeconds - cpuFrom->cpuSeconds) / streamSeconds;

  std::vector<double> offsets;
  const std::vector<SyncOffset> sync = lipSyncOffsets(decoded);
  for (const SyncOffset& s : sync)
    if (s.flash >= pictures[firstFile].time + kSettleSeconds)
      offsets.push_back(std::fabs(s.offset));
  std::sort(offsets.begin(), offsets.end());

  // The ffmpeg program on the same file at its input's pace.
  std::printf("the same transcode with the ffmpeg program...\n");
  const ChildUsage reference = runAndMeasure({"ffmpeg",
                                              "-nostdin",
                                              "-v",
                                              "error",
                                              "-y",
                                              "-re",
                                              "-i",
                                              clip,
                                              "-vf",
                                              "scale=1280:720",
                                              "-r",
                                              "60",
                                              "-c:v",
                                              "libx264",
                                              "-preset",
                                              "ultrafast",
                                              "-profile:v",
                                              "baseline",
                                              "-tune",
                                              "zerolatency",
                                              "-b:v",
                                              "6M",
                                              "-c:a",
                                              "ac3",
                                              "-b:a",
                                              "128k",
                                              "-ar",
                                              std::to_string(kSampleRate),
                                              "-f",
                                              "mpegts",
                                              (dir.path() / "ffmpeg.ts").string()});
  if (!reference.ran) {
    std::fprintf(stderr, "pipeline_bench: the ffmpeg transcode failed\n");
    return 1;
  }
  const double ffmpegCpu = reference.cpuSeconds / clipSeconds;

  std::printf("\n");
  std::printf("pipeline: CPU seconds per stream second      %.3f  (over %.1f s of the file)\n",
              ourCpu, streamSeconds);
  std::printf("ffmpeg -re: CPU seconds per stream second    %.3f  (%.1f s CPU in %.1f s)\n",
              ffmpegCpu, reference.cpuSeconds, reference.wallSeconds);
  std::printf("ratio pipeline / ffmpeg                      %.2f  (aim: at most 1.50)\n",
              ourCpu / ffmpegCpu);
  std::printf("pipeline: peak resident memory               %.1f MiB\n",
              static_cast<double>(self.ru_maxrss) / 1024.0);
  std::printf("ffmpeg: peak resident memory                 %.1f MiB\n",
              static_cast<double>(reference.peakKb) / 1024.0);
  std::printf("play request to the file's first byte         %.3f s\n",
              static_cast<double>(firstByte->clockMs - run.launchMs) / 1000.0);
  if (offsets.empty()) {
    std::printf("lip-sync: no flash with a beep near it\n");
  } else {
    std::printf("lip-sync over %zu flashes: median %.1f ms, worst %.1f ms (tolerance 136 ms)\n",
                offsets.size(), offsets[offsets.size() / 2] * 1000.0, offsets.back() * 1000.0);
  }
  bench::printMemorySnapshot(memory.peak());
  std::printf("stream: %zu bytes, %zu pictures, %d decoding errors\n",
              run.samples.empty() ? size_t{0} : run.samples.back().bytes, pictures.size(),
              decoded.decodeErrors);
  return 0;
}
