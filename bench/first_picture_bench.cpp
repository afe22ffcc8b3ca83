// The TV's first picture: the staged Morvext and a real gmediarender inside
// the network namespace of tests/run_in_namespace.sh (bench/first_picture.sh
// starts it there), a launch command for a local film on the renderer, and
// the time from the command to the first picture of the film the renderer
// shows. The renderer writes a small picture ten times a second of what it
// shows; the first green one is the film's. Each pre-roll setting given (the
// test-card pictures of StreamConfig.txt) is measured RUNS times, each in a
// fresh program folder.
// Usage: first_picture_bench [RUNS] [PREROLL ...]   (default: 3 runs of 240 and 60)
#include <signal.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/dlna/renderer_peers.h"
#include "renderer_bench.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace e2e_dlna;
using namespace std::chrono_literals;

constexpr const char* kRendererUuid = "5a0e3c1e-0000-4000-8000-0000000be001";
constexpr int kRendererPort = 49494;
constexpr int kPicturesPerSecond = 10;

long msBetween(WallTime from, WallTime to) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count());
}

// A copy of the staged program folder whose StreamConfig.txt starts a stream
// with PREROLL test-card pictures (the fourth value, line 8).
fs::path stagedWithPreroll(const fs::path& root, int preroll) {
  const fs::path folder = root / ("staged-" + std::to_string(preroll));
  fs::copy(MORVEXT_PROGRAM_DIR, folder, fs::copy_options::recursive);
  std::ifstream in(folder / "StreamConfig.txt");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  in.close();
  if (lines.size() >= 8) lines[7] = std::to_string(preroll);
  std::ofstream out(folder / "StreamConfig.txt", std::ios::trunc);
  for (const std::string& line : lines) out << line << "\n";
  return folder;
}

std::unique_ptr<PeerProcess> startRenderer(const fs::path& root, const fs::path& frames) {
  fs::create_directories(frames);
  const std::string pipe =
      "videorate ! video/x-raw,framerate=" + std::to_string(kPicturesPerSecond) +
      "/1 ! videoscale ! video/x-raw,width=64,height=36 ! videoconvert ! jpegenc ! multifilesink "
      "sync=true location=" + (frames / "f%05d.jpg").string();
  return std::make_unique<PeerProcess>(
      std::vector<std::string>{"gmediarender", "-I", "v0", "-p", std::to_string(kRendererPort),
                               "-f", "Bench TV (first picture)", "-u", kRendererUuid,
                               "--gstout-videopipe", pipe, "--gstout-audiopipe",
                               "audioconvert ! fakesink sync=true", "--logfile",
                               (root / "gmediarender.log").string()},
      (root / "gmediarender.out").string(), ownHome(root / "gmediarender-home"));
}

// The mean colour of every picture written so far, in order.
std::vector<std::array<int, 3>> pictureColours(const fs::path& frames, const fs::path& work) {
  const fs::path colours = work / "colours.rgb";
  fs::remove(colours);
  runToEnd({"ffmpeg", "-v", "error", "-y", "-start_number", "0", "-i",
            (frames / "f%05d.jpg").string(), "-vf", "scale=1:1", "-f", "rawvideo", "-pix_fmt",
            "rgb24", colours.string()},
           (work / "colours.out").string());
  const std::string bytes = fileText(colours.string());
  std::vector<std::array<int, 3>> result;
  for (std::size_t i = 0; i + 2 < bytes.size(); i += 3)
    result.push_back({static_cast<uint8_t>(bytes[i]), static_cast<uint8_t>(bytes[i + 1]),
                      static_cast<uint8_t>(bytes[i + 2])});
  return result;
}

// The film is solid 0x20C030; the test card and the intro are not green.
bool isFilm(const std::array<int, 3>& colour) {
  return colour[1] > 140 && colour[0] < 100 && colour[2] < 100;
}

fs::path framePath(const fs::path& frames, std::size_t index) {
  char name[16];
  std::snprintf(name, sizeof name, "f%05zu.jpg", index);
  return frames / name;
}

struct RunTimes {
  long play = -1;          // launch -> the renderer plays
  long firstPicture = -1;  // launch -> the first picture it shows
  long firstFilm = -1;     // launch -> the first picture of the film
};

std::optional<RunTimes> measureOnce(const fs::path& root, const fs::path& staged,
                                    const std::string& film) {
  fs::create_directories(root / "morvext");
  MorvextProgram morvext(root / "morvext", {}, staged);
  const fs::path frames = root / "frames";
  auto renderer = startRenderer(root, frames);
  if (!renderer_bench::rendererListed(morvext, kRendererUuid)) {
    std::fprintf(stderr, "first_picture_bench: the renderer was not listed\n%s\n",
                 morvext.logText().c_str());
    return std::nullopt;
  }
  const WallTime launched = std::chrono::system_clock::now();
  if (morvext.command(launchText(film, kRendererUuid)) != "OK") return std::nullopt;

  RunTimes times;
  std::optional<std::size_t> firstFilm;
  const auto deadline = std::chrono::steady_clock::now() + 90s;
  while (!firstFilm && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1s);
    if (!fs::exists(framePath(frames, 0))) continue;
    const auto colours = pictureColours(frames, root);
    for (std::size_t i = 0; i < colours.size() && !firstFilm; ++i)
      if (isFilm(colours[i])) firstFilm = i;
  }
  const std::string log = fileText((root / "gmediarender.log").string());
  if (const auto played = gmediarenderLogTime(log, 0, "] TransportState: PLAYING"))
    times.play = msBetween(launched, *played);
  if (const auto first = modificationTime(framePath(frames, 0)))
    times.firstPicture = msBetween(launched, *first);
  if (firstFilm) {
    if (const auto shown = modificationTime(framePath(frames, *firstFilm)))
      times.firstFilm = msBetween(launched, *shown);
  }
  morvext.command(stopText(kRendererUuid));
  renderer.reset();
  morvext.process().signal(SIGTERM);
  morvext.process().waitForExit(20s);
  return times;
}

}  // namespace

int main(int argc, char** argv) {
  if (!renderer_bench::inBenchNamespace("first_picture_bench", "bench/first_picture.sh")) return 77;
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  std::vector<int> prerolls;
  for (int i = 2; i < argc; ++i) prerolls.push_back(std::atoi(argv[i]));
  if (prerolls.empty()) prerolls = {240, 60};

  test_support::TempDir dir;
  const std::string film = (dir.path() / "green-film.ts").string();
  runToEnd({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
            "color=c=0x20C030:s=1280x720:r=30:d=40", "-f", "lavfi", "-i", "sine=f=440:d=40", "-c:v",
            "libx264", "-preset", "ultrafast", "-g", "30", "-pix_fmt", "yuv420p", "-c:a", "ac3",
            "-f", "mpegts", film},
           (dir.path() / "ffmpeg.out").string());

  for (const int preroll : prerolls) {
    const fs::path staged = stagedWithPreroll(dir.path(), preroll);
    std::vector<long> filmTimes;
    for (int run = 1; run <= runs; ++run) {
      const fs::path root =
          dir.path() / ("run-" + std::to_string(preroll) + "-" + std::to_string(run));
      const auto times = measureOnce(root, staged, film);
      if (!times) {
        std::printf("pre-roll %3d, run %d: failed\n", preroll, run);
        continue;
      }
      std::printf("pre-roll %3d, run %d: launch -> Play %5ld ms, -> first picture %5ld ms, "
                  "-> first picture of the film %5ld ms\n",
                  preroll, run, times->play, times->firstPicture, times->firstFilm);
      std::fflush(stdout);
      if (times->firstFilm >= 0) filmTimes.push_back(times->firstFilm);
    }
    if (!filmTimes.empty()) {
      std::sort(filmTimes.begin(), filmTimes.end());
      std::printf("pre-roll %3d: launch -> first picture of the film %ld to %ld ms over %zu runs "
                  "(one renderer picture every %d ms)\n",
                  preroll, filmTimes.front(), filmTimes.back(), filmTimes.size(),
                  1000 / kPicturesPerSecond);
    }
  }
  return 0;
}
