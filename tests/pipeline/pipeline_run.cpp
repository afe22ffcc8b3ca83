/*
 * Runs the media sources, engine and switcher in one process and records what one output streams,
 * with byte and CPU samples over time. preparePipeline comes first, then any number of runPipeline
 * calls, then finishPipeline. During a run the calling thread acts as both the service timer and
 * the stream's reader, while the end handler of player 0 counts media ends and starts what
 * follows. The two sides meet in an atomic counter and a list of counts under a mutex.
 */
#include "pipeline_run.h"

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <mutex>

extern "C" {
#include <libavutil/log.h>
}

#include "control/engine.h"
#include "control/switcher.h"
#include "core/failure_observer.h"
#include "core/server_context.h"
#include "media/canvas.h"
#include "media/media_sources.h"
#include "platform/clock.h"
#include "platform/heap_arenas.h"
#include "stream/frame_clock.h"
#include "stream/live_stream_ring.h"
#include "stream/muxer_output.h"
#include "stream/stream_config.h"

namespace {

constexpr int kOutput = 1;
// The application timer runs the service step every 32nd tick of 16 ms.
constexpr int64_t kServiceIntervalMs = 32 * 16;
constexpr int32_t kReadChunk = 1 << 20;

// The harness's media sources, as the program has them: for the whole
// process.
MediaSources& pipelineSources() {
  static MediaSources media(logOnlyFailureObserver());
  return media;
}

std::atomic<int> g_mediaEnds{0};
std::mutex g_endCountsMutex;
std::vector<MediaCounts> g_endCounts;
// The channel of a run that plays something else than a media after the intro.
std::function<void(int)> g_startAfterIntro;

// The counts are taken before the next media is started, so they belong to the one that just
// ended. The counter rises only after they are stored: whoever sees N ends finds N entries. The
// lock is released before the switch.
void countEndThenSwitch(int output) {
  {
    std::lock_guard<std::mutex> lock(g_endCountsMutex);
    const FrameStore& frames = pipelineSources().frameStore();
    g_endCounts.push_back(
        {frames.deliveredPictureCount(SOURCE_PLAYER), frames.droppedPictureCount(SOURCE_PLAYER),
         frames.shownPictureCount(SOURCE_PLAYER), frames.mostPicturesWaiting(SOURCE_PLAYER)});
  }
  g_mediaEnds.fetch_add(1);
  if (g_startAfterIntro)
    g_startAfterIntro(output);
  else
    pipelineSwitcher().mediaEnded(output);
}

// Where the streamed bytes go: the run's vector, or a file.
class StreamSink {
 public:
  // The vector is held by reference and must outlive the sink. With an open file it stays empty,
  // and only taken() tells how much was streamed.
  StreamSink(std::vector<uint8_t>& bytes, const std::string& path) : bytes_(bytes) {
    if (!path.empty()) file_.open(path, std::ios::binary | std::ios::trunc);
  }
  void take(const uint8_t* data, int32_t length) {
    if (file_.is_open())
      file_.write(reinterpret_cast<const char*>(data), length);
    else
      bytes_.insert(bytes_.end(), data, data + length);
    taken_ += static_cast<size_t>(length);
  }
  size_t taken() const { return taken_; }

 private:
  std::vector<uint8_t>& bytes_;
  std::ofstream file_;
  size_t taken_ = 0;
};

// Takes what the reader has; true once the end mark was seen.
bool drainRing(LiveRingReader& reader, StreamSink& sink, std::vector<uint8_t>& chunk) {
  for (;;) {
    int32_t got = reader.read(chunk.data(), kReadChunk);
    // The end mark is tested before the check for nothing read, so that it cannot be mistaken for
    // an empty ring.
    if (got == kLiveRingEnded) return true;
    if (got <= 0) return false;
    sink.take(chunk.data(), got);
  }
}

}  // namespace

Engine& pipelineEngine() {
  static Engine engine(logOnlyFailureObserver());
  return engine;
}

// Building the switcher first builds the engine and the sources it refers to, so at process exit
// it is destroyed before them.
Switcher& pipelineSwitcher() {
  static Switcher switcher(pipelineEngine(), pipelineSources());
  return switcher;
}

// User and system time of all the process's threads together, so the reading loop's own work is
// included.
double processCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto toSeconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return toSeconds(usage.ru_utime) + toSeconds(usage.ru_stime);
}

bool preparePipeline(const std::string& programFolder, int sampleRate) {
  if (chdir(programFolder.c_str()) != 0) return false;
  platform::useFewHeapArenas();    // as the program's main does
  av_log_set_level(AV_LOG_ERROR);  // the encoders' banners would bury the figures
  setStreamConfigDefaults();
  loadStreamConfig();
  // Set after the configuration is loaded, so the caller's rate has the last word.
  serverContext().audioSampleRate = sampleRate;
  MediaSources& media = pipelineSources();
  Engine& engine = pipelineEngine();
  // The muxers get plain pointers to the players' sound before the engine starts; finishPipeline
  // clears them once its threads have stopped.
  engine.recording().muxer().sound.store(&media.playerOfOutput(kRecordingOutput).sound());
  for (int output = 1; output < Engine::kOutputs; ++output)
    engine.output(output).stream()->muxer().sound.store(&media.playerOfOutput(output).sound());
  loadScreensaverPictures();
  media.player(0).setEndedHandler([] { countEndThenSwitch(1); });
  return pipelineEngine().start();
}

PipelineRun runPipeline(const PipelineRunOptions& options) {
  PipelineRun run;
  StreamSink sink(run.bytes, options.streamPath);
  std::vector<uint8_t> chunk(kReadChunk);
  g_mediaEnds.store(0);
  {
    std::lock_guard<std::mutex> lock(g_endCountsMutex);
    g_endCounts.clear();
  }
  serverContext().audioSampleRate = options.sampleRate;

  g_startAfterIntro = options.startAfterIntro;
  // A channel of the run's own ends once: the intro's end starts it.
  const int endsToStop = g_startAfterIntro ? 1 : 2;
  const int64_t tailMs = g_startAfterIntro ? options.playMs : options.tailMs;
  run.launchMs = clockMs();
  pipelineSwitcher().play(kOutput, "", "VLC", "Local", options.mediaPath, true);
  // The output has started its stream: everything of it from its first byte.
  LiveRingReader reader(pipelineEngine().output(kOutput).stream()->ring(),
                        LiveRingStart::StreamStart);
  // This loop reads the stream from now on, as a TV told to play does.
  pipelineEngine().realRead(kOutput);
  // Due at once, so the first pass of the loop already runs a service step.
  int64_t nextService = clockMs();
  int64_t endedAt = 0;
  int64_t pausedAt = 0;
  bool resumed = false;
  for (;;) {
    const int64_t now = clockMs();
    if (options.pauseForMs > 0 && !resumed) {
      const FrameStore& frames = pipelineSources().frameStore();
      const int64_t first = frames.sourceFirstPts(SOURCE_PLAYER);
      Player& player = pipelineSources().player(0);
      // One end must have been counted, or the intro would be paused instead. Time stamps are in
      // microseconds: a pauseAtMs of 2000 waits until playout is 2000000 past the first picture.
      if (pausedAt == 0 && g_mediaEnds.load() >= 1 && first > 0 &&
          player.stateText() == "Playing" &&
          frames.playoutPts(SOURCE_PLAYER) - first >= options.pauseAtMs * 1000) {
        player.requestControl(CONTROL_PAUSE);
        // An extra service step right after the request, which would otherwise wait up to 512 ms
        // for the next regular one.
        pipelineSources().serviceTick();
        pausedAt = now;
      } else if (pausedAt != 0 && now - pausedAt >= options.pauseForMs) {
        player.requestControl(CONTROL_PLAY);
        pipelineSources().serviceTick();
        resumed = true;
      }
    }
    if (now >= nextService) {
      pipelineSources().serviceTick();
      // Counted from the planned time, not from now, so delays do not add up; after a long stall
      // the missed steps follow one per pass.
      nextService += kServiceIntervalMs;
    }
    drainRing(reader, sink, chunk);
    if (run.samples.empty() || now - run.samples.back().clockMs >= 20)
      run.samples.push_back({now, sink.taken(), processCpuSeconds()});
    if (endedAt == 0 && g_mediaEnds.load() >= endsToStop) endedAt = now;
    if (endedAt != 0 && now - endedAt >= tailMs) break;
    // A run that times out still goes through the stop and the final drain below.
    if (now - run.launchMs > options.deadlineMs) {
      run.timedOut = true;
      break;
    }
    sleepMs(5);
  }
  run.mediaEnds = g_mediaEnds.load();
  {
    std::lock_guard<std::mutex> lock(g_endCountsMutex);
    run.endCounts = g_endCounts;
  }
  pipelineEngine().output(kOutput).stop();
  const int64_t drainDeadline = clockMs() + 5000;
  // The ring is drained before the clock is looked at, so at least one attempt is made;
  // endMarkSeen stays false if five seconds pass without the mark.
  while (!(run.endMarkSeen = drainRing(reader, sink, chunk)) && clockMs() < drainDeadline)
    sleepMs(5);
  run.samples.push_back({clockMs(), sink.taken(), processCpuSeconds()});
  pipelineSources().player(0).stop();
  // Drops the caller's function, and whatever it captured, once the player has been stopped.
  g_startAfterIntro = nullptr;
  return run;
}

// The engine's threads stop first, because they may read sound through the pointers cleared at the
// end.
void finishPipeline() {
  pipelineEngine().stopThreads();
  MediaSources& media = pipelineSources();
  for (int index = 0; index < MediaSources::kPlayerCount; ++index) {
    media.player(index).stop();
    media.player(index).setEndedHandler(nullptr);
  }
  Engine& engine = pipelineEngine();
  engine.recording().muxer().sound.store(nullptr);
  for (int output = 1; output < Engine::kOutputs; ++output)
    engine.output(output).stream()->muxer().sound.store(nullptr);
}

MediaSources& pipelineMedia() { return pipelineSources(); }
