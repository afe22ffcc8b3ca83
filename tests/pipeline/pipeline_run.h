#pragma once
// Drives the whole media pipeline in this process as the program does,
// without DLNA: a forced play request for output 1 (test-card pre-roll,
// intro clip, then the media), the player's service step on this thread,
// the stream engine's threads, and output 1's live ring read as the DLNA
// delivery reads it.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct PipelineRunOptions {
  std::string mediaPath;
  int sampleRate = 48000;      // the sound device's rate
  int64_t tailMs = 1500;       // streaming kept up after the media ended
  int64_t deadlineMs = 90000;  // guards a hang only
  // Instead of MEDIAPATH: a channel started when the intro ends (the player's
  // end report of the intro calls it with the output); the run then streams
  // for PLAYMS and stops.
  std::function<void(int output)> startAfterIntro;
  int64_t playMs = 0;
  // When PAUSEFORMS > 0: the file is paused once its playout reaches
  // PAUSEATMS of it, and played again PAUSEFORMS later.
  int64_t pauseAtMs = 0;
  int64_t pauseForMs = 0;
  // When set, the streamed bytes go to this file as they are read and
  // PipelineRun::bytes stays empty (a memory measure then leaves them out).
  std::string streamPath;
};

// One look at the ring while streaming.
struct RingSample {
  int64_t clockMs;
  size_t bytes;       // read from the ring so far
  double cpuSeconds;  // of this process so far
};

// What the player handed to the frame store for one media.
struct MediaCounts {
  int64_t delivered = 0;    // pictures, kept or dropped
  int64_t dropped = 0;      // lost before they were shown
  int64_t shown = 0;        // taken for the screen
  int32_t mostWaiting = 0;  // pictures waiting in the store at once, at most
};

struct PipelineRun {
  std::vector<uint8_t> bytes;  // everything output 1 streamed, start to end mark
  int64_t launchMs = 0;        // when the play request was made
  std::vector<RingSample> samples;
  int mediaEnds = 0;  // ends reported by the player (intro, then the media)
  // For each reported end, the frame store's counts for that media.
  std::vector<MediaCounts> endCounts;
  bool endMarkSeen = false;
  bool timedOut = false;
};

// Once per process: the working directory becomes the program folder, and
// the player, frame store, canvases, test card and stream engine are set up.
// False when the engine could not start.
bool preparePipeline(const std::string& programFolder, int sampleRate);
PipelineRun runPipeline(const PipelineRunOptions& options);
// Stops the engine and releases the player.
void finishPipeline();
// The media sources preparePipeline built (until finishPipeline).
class MediaSources;
MediaSources& pipelineMedia();

double processCpuSeconds();

class Engine;
// The harness's stream engine.
Engine& pipelineEngine();

class Switcher;
// The harness's switcher (over its engine), for a run's own channels.
Switcher& pipelineSwitcher();
