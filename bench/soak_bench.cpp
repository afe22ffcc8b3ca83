// The soak: the staged Morvext streams a film to a real gmediarender for
// MINUTES minutes inside the network namespace of tests/run_in_namespace.sh
// (bench/soak.sh starts it there), with "/devices.json" fetched every second
// as the interface does. Whenever the film has played to its end the launch
// is sent again, as a person picking the tile once more, so the whole cycle
// (pre-roll, intro, film, renderer told to play) repeats all through the
// run. Once a minute Morvext's resident memory, open descriptors and threads
// are sampled and printed; at the end the growth after the first minutes is
// printed. They must stay flat.
// Usage: soak_bench [MINUTES] [FILM_SECONDS]   (default: 120 minutes, a 120 s film)
#include <signal.h>

#include <algorithm>
#include <cstring>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

constexpr const char* kRendererUuid = "5a0e3c1e-0000-4000-8000-0000000be002";
constexpr int kRendererPort = 49494;
// The samples of the first minutes (start-up, the first streams) are not
// held against the rest.
constexpr int kSettleMinutes = 5;

struct Sample {
  int minute = 0;
  long residentKb = 0;
  long descriptors = 0;
  long threads = 0;
};

long statusValue(pid_t pid, const char* key) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
  return -1;
}

Sample sample(pid_t pid, int minute) {
  Sample s;
  s.minute = minute;
  s.residentKb = statusValue(pid, "VmRSS:");
  s.threads = statusValue(pid, "Threads:");
  std::error_code error;
  const fs::path descriptors = "/proc/" + std::to_string(pid) + "/fd";
  s.descriptors = std::distance(fs::directory_iterator(descriptors, error), fs::directory_iterator());
  return s;
}

// A text member of the status document ("vlcState", "vlcMediaType").
std::string documentText(const std::string& devices, const std::string& name) {
  const std::string key = "\"" + name + "\":\"";
  const auto at = devices.find(key);
  if (at == std::string::npos) return "";
  const auto start = at + key.size();
  return devices.substr(start, devices.find('"', start) - start);
}

}  // namespace

int main(int argc, char** argv) {
  if (!renderer_bench::inBenchNamespace("soak_bench", "bench/soak.sh")) return 77;
  const int minutes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 120;
  const int filmSeconds = argc > 2 ? std::max(10, std::atoi(argv[2])) : 120;

  test_support::TempDir dir;
  const fs::path root = dir.path();
  const std::string film = (root / "film.ts").string();
  runToEnd({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
            "testsrc2=s=1280x720:r=30:d=" + std::to_string(filmSeconds), "-f", "lavfi", "-i",
            "sine=f=440:d=" + std::to_string(filmSeconds), "-c:v", "libx264", "-preset",
            "ultrafast", "-g", "30", "-pix_fmt", "yuv420p", "-c:a", "ac3", "-f", "mpegts", film},
           (root / "ffmpeg.out").string(), std::chrono::seconds(600));
  fs::create_directories(root / "morvext");
  MorvextProgram morvext(root / "morvext");
  auto renderer = startGmediarender(root, "Soak TV (bench)", kRendererUuid, kRendererPort,
                                    root / "frames");
  if (!renderer_bench::rendererListed(morvext, kRendererUuid)) {
    std::fprintf(stderr, "soak_bench: Morvext did not start or the renderer was not listed\n");
    return 1;
  }
  const pid_t pid = morvext.process().pid();
  std::printf("soak: %d minutes, a %d s film relaunched at its end, /devices.json every second\n",
              minutes, filmSeconds);
  std::printf("minute  resident MiB  descriptors  threads  launches  failed polls  renderer\n");

  std::vector<Sample> samples{sample(pid, 0)};
  const AvTransport transport = gmediarenderTransport(kRendererPort);
  int launches = 0;
  int failedPolls = 0;
  const auto start = std::chrono::steady_clock::now();
  auto launchedAt = start - std::chrono::hours(1);
  auto nextPoll = start;
  int minute = 0;
  while (minute < minutes && morvext.process().running()) {
    const std::string devices = morvext.devices();
    if (devices.empty()) ++failedPolls;
    // The film (not the intro) has played to its end, or nothing was
    // launched yet (or long ago): pick the tile (again).
    const bool filmEnded = documentText(devices, "vlcMediaType") == "Movie" &&
                           documentText(devices, "vlcState") == "Ended";
    const auto now = std::chrono::steady_clock::now();
    if (filmEnded || now - launchedAt > std::chrono::seconds(filmSeconds + 60)) {
      if (morvext.command(launchText(film, kRendererUuid)) == "OK") ++launches;
      launchedAt = now;
    }
    if (now - start >= std::chrono::minutes(minute + 1)) {
      ++minute;
      const Sample s = sample(pid, minute);
      samples.push_back(s);
      std::printf("%6d  %12.1f  %11ld  %7ld  %8d  %12d  %s\n", s.minute, s.residentKb / 1024.0,
                  s.descriptors, s.threads, launches, failedPolls, transport.state().c_str());
      std::fflush(stdout);
    }
    nextPoll += 1s;
    std::this_thread::sleep_until(std::max(nextPoll, std::chrono::steady_clock::now()));
  }
  const bool alive = morvext.process().running();
  morvext.command(stopText(kRendererUuid));
  renderer.reset();
  morvext.process().signal(SIGTERM);
  const auto code = morvext.process().waitForExit(30s);

  std::printf("\nMorvext %s; quit with %s\n", alive ? "ran to the end" : "ENDED DURING THE SOAK",
              code ? std::to_string(*code).c_str() : "no exit code (killed or still running)");
  if (samples.size() > static_cast<std::size_t>(kSettleMinutes + 1)) {
    const Sample& settled = samples[kSettleMinutes];
    const Sample& last = samples.back();
    std::printf("from minute %d to minute %d: resident %+.1f MiB, descriptors %+ld, threads %+ld\n",
                settled.minute, last.minute, (last.residentKb - settled.residentKb) / 1024.0,
                last.descriptors - settled.descriptors, last.threads - settled.threads);
  }
  return alive && code == 0 ? 0 : 1;
}
