// Two TVs at once: the staged Morvext and two real gmediarenders whose
// sinks keep the clock (pictures and sound played in real time, as a TV
// plays them), in one network namespace the bench makes for itself
// (tests/run_in_namespace.sh), with a private sound server. Each run starts
// all three afresh and then:
//   one   a flash/beep film on TV A (output 1): Morvext's CPU over 15 s
//   two   another flash/beep film on TV B (output 2), while A plays on:
//         Morvext's CPU over 15 s, and on each TV the time from each flash
//         of its picture to the beep of its sound (lip-sync per TV, as the
//         renderer played them); then the same in each output's stream as
//         Morvext sends it (a second reader of each for 8 s, by the stream's
//         own time stamps), which tells Morvext's offset from the renderer's
// and how TV A fared while B started and when B was stopped (the longest
// time between two of its pictures, beside the same for as long before). At the end: every run's figures,
// their median and the aim beside each.
// Usage: two_tv_bench [--runs N] [--keep FOLDER]  (the runs' logs stay in FOLDER)
//                     [--program FOLDER]  (another staged program folder, to compare)
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "desktop_support.h"
#include "dlna/namespace_support.h"
#include "e2e/dlna/morvext_program.h"
#include "e2e/dlna/renderer_peers.h"
#include "live_edge_figures.h"
#include "live_stream_reader.h"
#include "own_namespace.h"
#include "process_times.h"
#include "renderer_bench.h"
#include "source_clips.h"
#include "stream_analysis.h"
#include "test_support.h"
#include "bench_speakers.h"
#include "tv_picture_feed.h"
#include "tv_sound_feed.h"

namespace {

namespace fs = std::filesystem;
using namespace e2e_dlna;
using namespace live_edge;
using namespace std::chrono_literals;

constexpr int kRendererPort = 49580;  // TV A's; TV B's is the next, each run two further on
constexpr double kFilmSeconds = 120;
constexpr auto kCpuWindow = 15s;
// After a film's first picture, before anything is measured: the renderer
// settles on the film's stream.
constexpr auto kSettle = 4s;
// How long TV A is watched after TV B is stopped.
constexpr auto kStopWatch = 3s;
// A flash is paired with the beep nearest to it within this.
constexpr double kPairWithin = 0.4;

// Film A is black between its flashes, film B blue.
bool isFlash(const ShownPicture& p) { return p.y > 150; }
bool isFilmA(const ShownPicture& p) { return p.y < 60 && std::fabs(p.u - 128) < 12 && std::fabs(p.v - 128) < 12; }
bool isFilmB(const ShownPicture& p) { return p.y < 90 && p.u > 150; }

fs::path madeFolder(const fs::path& folder) {
  fs::create_directories(folder);
  return folder;
}

// One TV: its renderer and what it shows and plays.
struct Tv {
  Tv(const fs::path& root, const std::string& name, std::string uuidText, int portNumber)
      : uuid(std::move(uuidText)),
        port(portNumber),
        pictures(madeFolder(root) / "pictures.pipe"),
        sound(root / "sound.pipe") {
    renderer = startGmediarenderWithVideoPipe(root, name, uuid, port, pictures.videoPipe(),
                                              sound.audioPipe());
  }
  std::string uuid;
  int port;
  TvPictureFeed pictures;
  TvSoundFeed sound;
  std::unique_ptr<PeerProcess> renderer;
};

struct LipSync {
  int pairs = 0;
  double medianMs = NAN;  // beep minus flash: positive when the sound is late
  double worstMs = NAN;   // the largest of them, either way
};

struct TwoTvFigures {
  std::string failure;
  double cpuOne = NAN, cpuTwo = NAN;  // Morvext's share of one core
  std::optional<LipSync> syncA, syncB;            // as the TVs played them
  std::optional<LipSync> streamSyncA, streamSyncB;  // in what Morvext sent each
  double gapAWhileBStarted = NAN, gapABefore = NAN;
  double gapAAfterBStopped = NAN, gapABeforeStop = NAN;
};

// Each flash TV shows between FROM and TO beside the beep nearest to it.
LipSync lipSyncOf(const Tv& tv, Clock::time_point from, Clock::time_point to) {
  std::vector<Clock::time_point> flashes;
  const std::vector<ShownPicture> shown = tv.pictures.pictures();
  for (std::size_t i = 1; i < shown.size(); ++i)
    if (shown[i].at >= from && shown[i].at <= to && isFlash(shown[i]) && !isFlash(shown[i - 1]))
      flashes.push_back(shown[i].at);
  const std::vector<Clock::time_point> beeps =
      tv.sound.beepStarts(from - 1s, to + 1s);
  std::vector<double> offsets;
  for (const Clock::time_point flash : flashes) {
    std::optional<double> nearest;
    for (const Clock::time_point beep : beeps) {
      const double offset = secondsBetween(flash, beep);
      if (std::fabs(offset) <= kPairWithin && (!nearest || std::fabs(offset) < std::fabs(*nearest)))
        nearest = offset;
    }
    if (nearest) offsets.push_back(1000 * *nearest);
  }
  LipSync sync;
  sync.pairs = static_cast<int>(offsets.size());
  if (offsets.empty()) return sync;
  sync.medianMs = median(offsets);
  sync.worstMs = 0;
  for (const double offset : offsets)
    if (std::fabs(offset) > std::fabs(sync.worstMs)) sync.worstMs = offset;
  return sync;
}

// The offsets in a stream Morvext sent, by its own time stamps.
LipSync lipSyncOfStream(const StreamRead& read, const fs::path& saved) {
  LipSync sync;
  if (read.wholeBytes == 0) return sync;
  std::ofstream(saved, std::ios::binary)
      .write(read.bytes.data(), static_cast<std::streamsize>(read.wholeBytes));
  std::vector<double> offsets;
  for (const SyncOffset& offset : lipSyncOffsets(decodeStream(saved.string(), nullptr)))
    offsets.push_back(1000 * offset.offset);
  sync.pairs = static_cast<int>(offsets.size());
  if (offsets.empty()) return sync;
  sync.medianMs = median(offsets);
  sync.worstMs = 0;
  for (const double offset : offsets)
    if (std::fabs(offset) > std::fabs(sync.worstMs)) sync.worstMs = offset;
  return sync;
}

class Run {
 public:
  Run(const fs::path& root, int number, const std::string& filmA, const std::string& filmB,
      const fs::path& program)
      : root_(root / ("run-" + std::to_string(number))),
        filmA_(filmA),
        filmB_(filmB),
        a_(root_ / "tv-a", "Bench TV A", "5a0e3c1e-0000-4000-8000-0000000be3" + twoDigits(number),
           kRendererPort + 2 * number),
        b_(root_ / "tv-b", "Bench TV B", "5a0e3c1e-0000-4000-8000-0000000be4" + twoDigits(number),
           kRendererPort + 2 * number + 1) {
    fs::create_directories(root_ / "morvext");
    morvext_ = std::make_unique<MorvextProgram>(root_ / "morvext", Environment{}, program);
  }
  ~Run() {
    morvext_->command(stopText(a_.uuid));
    morvext_->command(stopText(b_.uuid));
    a_.renderer.reset();
    b_.renderer.reset();
    morvext_->process().stop(20s);
  }

  TwoTvFigures measure() {
    TwoTvFigures figures;
    if (!a_.pictures.ready() || !a_.sound.ready() || !b_.pictures.ready() || !b_.sound.ready())
      return failed(figures, "the renderers' pipes could not be made");
    if (!renderer_bench::rendererListed(*morvext_, a_.uuid) ||
        !renderer_bench::rendererListed(*morvext_, b_.uuid))
      return failed(figures, "the renderers were not listed");

    if (!launch(a_, filmA_, isFilmA)) return failed(figures, "film A did not show on TV A");
    figures.cpuOne = cpuShare(kCpuWindow);

    const auto bLaunched = Clock::now();
    if (!launch(b_, filmB_, isFilmB)) return failed(figures, "film B did not show on TV B");
    const auto bShown = Clock::now();
    const std::vector<ShownPicture> shownA = a_.pictures.pictures();
    figures.gapAWhileBStarted = longestGap(shownA, bLaunched, bShown);
    figures.gapABefore = longestGap(shownA, bLaunched - (bShown - bLaunched), bLaunched);

    const auto from = Clock::now();
    figures.cpuTwo = cpuShare(kCpuWindow);
    const auto to = Clock::now();
    // The last beeps' sound is timed by the pieces after it too.
    std::this_thread::sleep_for(1s);
    figures.syncA = lipSyncOf(a_, from, to);
    figures.syncB = lipSyncOf(b_, from, to);
    // What each output sends, read as a second reader of it.
    auto readA = std::async(std::launch::async, [this] { return readOutput(a_); });
    auto readB = std::async(std::launch::async, [this] { return readOutput(b_); });
    const std::optional<StreamRead> streamA = readA.get(), streamB = readB.get();
    if (streamA) figures.streamSyncA = lipSyncOfStream(*streamA, root_ / "output-a.ts");
    if (streamB) figures.streamSyncB = lipSyncOfStream(*streamB, root_ / "output-b.ts");
    // TV B stopped: TV A plays on.
    const auto stopped = Clock::now();
    morvext_->command(stopText(b_.uuid));
    std::this_thread::sleep_for(kStopWatch);
    const std::vector<ShownPicture> lastA = a_.pictures.pictures();
    figures.gapAAfterBStopped = longestGap(lastA, stopped, stopped + kStopWatch);
    figures.gapABeforeStop = longestGap(lastA, stopped - kStopWatch, stopped);
    if (!lastA.empty() && !isFilmA(lastA.back()) && !isFlash(lastA.back()))
      return failed(figures, "TV A no longer shows film A");
    return figures;
  }

 private:
  static std::string twoDigits(int number) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d", number % 100);
    return text;
  }

  TwoTvFigures& failed(TwoTvFigures& figures, const std::string& why) {
    figures.failure = why;
    const std::string log = morvext_->logText();
    std::fprintf(stderr, "  %s; the end of morvext.log:\n%s\n", why.c_str(),
                 log.substr(log.size() > 3000 ? log.size() - 3000 : 0).c_str());
    return figures;
  }

  // The film on TV, until it has shown it for a few seconds.
  bool launch(Tv& tv, const std::string& film, bool (*shows)(const ShownPicture&)) {
    const std::size_t from = tv.pictures.count();
    if (morvext_->command(launchText(film, tv.uuid)) != "OK") return false;
    if (!tv.pictures.waitFor(from, shows, Clock::now() + 60s)) return false;
    std::this_thread::sleep_for(kSettle);
    return true;
  }

  // 8 s of the stream TV reads, from the address it was told to play.
  static std::optional<StreamRead> readOutput(const Tv& tv) {
    const std::string uri = gmediarenderTransport(tv.port).currentUri();
    const std::string prefix = std::string("http://") + ns_support::kAddress + ":";
    const auto slash = uri.find('/', prefix.size());
    if (uri.rfind(prefix, 0) != 0 || slash == std::string::npos) return std::nullopt;
    return readLiveStream(std::atoi(uri.c_str() + prefix.size()), uri.substr(slash), 8.0, 20s);
  }

  // Morvext's CPU time over WINDOW as a share of one core.
  double cpuShare(Clock::duration window) {
    const int pid = morvext_->process().pid();
    const double before = bench::timesOf(pid).cpuSeconds;
    const auto started = Clock::now();
    std::this_thread::sleep_for(window);
    const double after = bench::timesOf(pid).cpuSeconds;
    return (after - before) / secondsBetween(started, Clock::now());
  }

  fs::path root_;
  std::string filmA_, filmB_;
  Tv a_, b_;
  std::unique_ptr<MorvextProgram> morvext_;
};

std::string msText(double ms) {
  if (std::isnan(ms)) return "—";
  char text[32];
  std::snprintf(text, sizeof text, "%+.0f ms", ms);
  return text;
}

std::string percentText(double share) {
  if (std::isnan(share)) return "—";
  char text[32];
  std::snprintf(text, sizeof text, "%.0f %%", 100 * share);
  return text;
}

std::string syncText(const std::optional<LipSync>& sync) {
  if (!sync) return "—";
  char text[96];
  std::snprintf(text, sizeof text, "median %s, worst %s (%d flashes)", msText(sync->medianMs).c_str(),
                msText(sync->worstMs).c_str(), sync->pairs);
  return text;
}

void printRun(int number, const TwoTvFigures& run) {
  std::printf("run %d:\n", number);
  std::printf("  Morvext's CPU: one output %s of a core, two outputs %s", percentText(run.cpuOne).c_str(),
              percentText(run.cpuTwo).c_str());
  if (!std::isnan(run.cpuOne) && !std::isnan(run.cpuTwo) && run.cpuOne > 0)
    std::printf(" (%.2f times)", run.cpuTwo / run.cpuOne);
  std::printf("\n  lip-sync, beep minus flash, as played: TV A %s; TV B %s\n",
              syncText(run.syncA).c_str(), syncText(run.syncB).c_str());
  std::printf("  … in the stream Morvext sent: output 1 %s; output 2 %s\n",
              syncText(run.streamSyncA).c_str(), syncText(run.streamSyncB).c_str());
  if (!std::isnan(run.gapAWhileBStarted))
    std::printf("  TV A while TV B started: longest time between two pictures %.3f s (%.3f s before)\n",
                run.gapAWhileBStarted, run.gapABefore);
  if (!std::isnan(run.gapAAfterBStopped))
    std::printf("  TV A when TV B was stopped: longest time between two pictures %.3f s (%.3f s "
                "before)\n",
                run.gapAAfterBStopped, run.gapABeforeStop);
  if (!run.failure.empty()) std::printf("  failed: %s\n", run.failure.c_str());
  std::fflush(stdout);
}

template <typename Value>
void printRow(const char* measure, const std::vector<TwoTvFigures>& runs, Value value,
              std::string (*text)(double), const char* aim) {
  std::printf("| %s |", measure);
  std::vector<double> values;
  for (const TwoTvFigures& run : runs) {
    const double figure = value(run);
    std::printf(" %s |", text(figure).c_str());
    if (!std::isnan(figure)) values.push_back(figure);
  }
  std::printf(" %s | %s |\n", values.empty() ? "—" : text(median(values)).c_str(), aim);
}

std::string ratioText(double ratio) {
  if (std::isnan(ratio)) return "—";
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", ratio);
  return text;
}

std::string gapText(double seconds) {
  if (std::isnan(seconds)) return "—";
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", seconds);
  return text;
}

void printTable(const std::vector<TwoTvFigures>& runs) {
  std::printf("\n| measure |");
  for (std::size_t i = 1; i <= runs.size(); ++i) std::printf(" run %zu |", i);
  std::printf(" median | aim |\n|---|");
  for (std::size_t i = 0; i < runs.size(); ++i) std::printf("---|");
  std::printf("---|---|\n");
  const auto medianOf = [](const std::optional<LipSync>& s) { return s ? s->medianMs : NAN; };
  const auto worstOf = [](const std::optional<LipSync>& s) { return s ? s->worstMs : NAN; };
  printRow("TV A: beep minus flash, median", runs, [&](const TwoTvFigures& r) { return medianOf(r.syncA); },
           msText, "within ±20 ms");
  printRow("TV A: … the worst flash", runs, [&](const TwoTvFigures& r) { return worstOf(r.syncA); },
           msText, "within ±20 ms");
  printRow("TV B: beep minus flash, median", runs, [&](const TwoTvFigures& r) { return medianOf(r.syncB); },
           msText, "within ±20 ms");
  printRow("TV B: … the worst flash", runs, [&](const TwoTvFigures& r) { return worstOf(r.syncB); },
           msText, "within ±20 ms");
  printRow("output 1's stream: beep minus flash, worst", runs,
           [&](const TwoTvFigures& r) { return worstOf(r.streamSyncA); }, msText, "within ±20 ms");
  printRow("output 2's stream: beep minus flash, worst", runs,
           [&](const TwoTvFigures& r) { return worstOf(r.streamSyncB); }, msText, "within ±20 ms");
  printRow("Morvext's CPU, one output", runs, [](const TwoTvFigures& r) { return r.cpuOne; },
           percentText, "—");
  printRow("Morvext's CPU, two outputs", runs, [](const TwoTvFigures& r) { return r.cpuTwo; },
           percentText, "—");
  printRow("… two against one", runs,
           [](const TwoTvFigures& r) { return r.cpuOne > 0 ? r.cpuTwo / r.cpuOne : NAN; }, ratioText,
           "about 2");
  printRow("TV A while TV B starts: longest time between two pictures", runs,
           [](const TwoTvFigures& r) { return r.gapAWhileBStarted; }, gapText, "as before");
  printRow("… the same for as long before", runs, [](const TwoTvFigures& r) { return r.gapABefore; },
           gapText, "");
  printRow("TV A when TV B is stopped: longest time between two pictures", runs,
           [](const TwoTvFigures& r) { return r.gapAAfterBStopped; }, gapText, "as before");
  printRow("… the same for as long before", runs,
           [](const TwoTvFigures& r) { return r.gapABeforeStop; }, gapText, "");
}

int usage() {
  std::fprintf(stderr, "usage: two_tv_bench [--runs N] [--keep FOLDER] [--program FOLDER]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 3;
  fs::path kept;
  fs::path program = MORVEXT_PROGRAM_DIR;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--runs" && i + 1 < argc) {
      runs = std::atoi(argv[++i]);
      if (runs < 1) return usage();
    } else if (arg == "--keep" && i + 1 < argc) {
      kept = argv[++i];
    } else if (arg == "--program" && i + 1 < argc) {
      program = fs::absolute(argv[++i]);
    } else {
      return usage();
    }
  }
  if (!ns_support::inTestNamespace())
    return bench::runInOwnNamespace("two_tv_bench", "MORVEXT_TWO_TV_BENCH_INSIDE", argc, argv);

  test_support::TempDir dir;
  const fs::path root = kept.empty() ? dir.path() : fs::absolute(kept);
  fs::create_directories(root);
  test_support::PrivateSoundServer speakers("bench_tv_speakers", 48000);
  if (!bench::useSoundServer(speakers, "two_tv_bench")) return 1;
  FlashBeepClip a{"film-a", "color=c=black", 1280, 720, 30, kFilmSeconds};
  FlashBeepClip b{"film-b", "color=c=0x2020C0", 1280, 720, 30, kFilmSeconds};
  const std::string filmA = makeFlashBeepClip(root.string(), a);
  const std::string filmB = makeFlashBeepClip(root.string(), b);
  if (filmA.empty() || filmB.empty()) {
    std::fprintf(stderr, "two_tv_bench: ffmpeg could not make the films\n");
    return 1;
  }

  std::printf("two TVs on gmediarender (sinks in time with the clock), %d runs\n", runs);
  std::vector<TwoTvFigures> figures;
  for (int number = 1; number <= runs; ++number) {
    const auto started = Clock::now();
    {
      Run run(root, number, filmA, filmB, program);
      figures.push_back(run.measure());
    }
    printRun(number, figures.back());
    std::printf("  (the run took %.0f s)\n", secondsBetween(started, Clock::now()));
  }
  printTable(figures);
  return 0;
}
