// The web channel through the whole program: Morvext (with its off-screen
// browser), a real gmediarender and a private sound server.
// - A still page, with the live stream's floor byte rate off and on: the
//   bytes per second on the wire to the renderer, and the time from the
//   launch to the renderer's first decoded picture and to its first picture
//   of the page.
// - A page animated at 60 fps that flashes with a beep once a second: the
//   CPU of Morvext, of the capture program, of Xvfb and of chromium per
//   stream second, their peak memory, and the flash/beep offsets of a
//   recording of what the TV was shown.
// Run it inside a network namespace ("still" or "animated" runs one part):
//   sh tests/run_in_namespace.sh build/bench/web_channel_bench [still|animated]
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "bench_speakers.h"
#include "desktop_support.h"
#include "dlna/namespace_support.h"
#include "e2e/dlna/morvext_program.h"
#include "e2e/dlna/renderer_peers.h"
#include "flash_beep_page.h"
#include "page_server.h"
#include "process_times.h"
#include "stream_analysis.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace e2e_dlna;
using Clock = std::chrono::steady_clock;

constexpr const char* kRendererUuid = "5a0e3c1e-0000-4000-8000-0000000be0c1";
constexpr const char* kRendererName = "Bench Room";
constexpr int kRendererPort = 49530;
constexpr int kWireSeconds = 10;
constexpr int kCpuSeconds = 15;
constexpr int kRecordSeconds = 12;
constexpr std::array<int, 3> kStillColour = {0xc0, 0x20, 0xa0};

const char* kStillPage =
    "<!DOCTYPE html><html><body style='margin:0;background:#c020a0;color:#fff;"
    "font:64px sans-serif'><p style='margin:200px'>A page that stands still</p></body></html>";

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The bytes gmediarender (PID) received on its TCP connections so far.
long long receivedBytes(int pid, const fs::path& scratch) {
  const fs::path out = scratch / "ss.out";
  runToEnd({"ss", "-tinpH"}, out.string());
  std::istringstream lines(fileText(out.string()));
  const std::string owner = "pid=" + std::to_string(pid) + ",";
  long long total = 0;
  bool ours = false;
  std::string line;
  while (std::getline(lines, line)) {
    if (line.find("users:") != std::string::npos) {
      ours = line.find(owner) != std::string::npos;
      continue;
    }
    const auto at = line.find("bytes_received:");
    if (ours && at != std::string::npos) total += std::stoll(line.substr(at + 15));
  }
  return total;
}

bool near(const std::optional<std::array<int, 3>>& colour, std::array<int, 3> want) {
  if (!colour) return false;
  for (int i = 0; i < 3; ++i) {
    if (std::abs((*colour)[i] - want[i]) > 40) return false;
  }
  return true;
}

struct Run {
  fs::path root;
  std::unique_ptr<MorvextProgram> morvext;
  std::unique_ptr<PeerProcess> renderer;

  Run(const fs::path& folder, const std::string& settings) : root(folder) {
    fs::create_directories(root / "morvext");
    morvext = std::make_unique<MorvextProgram>(root / "morvext", Environment{}, MORVEXT_PROGRAM_DIR,
                                               settings);
    renderer = startGmediarender(root, kRendererName, kRendererUuid, kRendererPort,
                                 root / "frames", "5/1");
  }
  ~Run() {
    renderer.reset();
    morvext->process().stop(std::chrono::seconds(20));
  }
  bool ready() {
    if (!morvext->waitUntilInitialised()) return false;
    return ns_support::waitUntil(
        [&] { return morvext->devices().find(kRendererUuid) != std::string::npos; }, 30);
  }
  int framesWritten() const {
    std::error_code error;
    return static_cast<int>(std::distance(fs::directory_iterator(root / "frames", error), {}));
  }
};

// A still page from the launch: when the renderer plays, shows its first
// picture and the page's first, then the bytes per second on the wire.
void stillPage(const std::string& label, const std::string& settings,
               test_support::PageServer& pages) {
  test_support::TempDir folder;
  Run run(folder.path(), settings);
  std::printf("still page, %s:\n", label.c_str());
  if (!run.ready()) {
    std::printf("  Morvext or the renderer did not come up\n%s\n", run.morvext->logText().c_str());
    return;
  }
  const AvTransport transport = gmediarenderTransport(kRendererPort);
  const auto launched = Clock::now();
  run.morvext->command(webLaunchText(pages.address("/still.html"), kRendererUuid));
  std::optional<double> playing, firstPicture, pagePicture;
  int checked = 0;
  while (!pagePicture && secondsSince(launched) < 120) {
    if (!playing && transport.state() == "PLAYING") playing = secondsSince(launched);
    const int written = run.framesWritten();
    if (!firstPicture && written > 0) firstPicture = secondsSince(launched);
    // The newest picture but one is whole.
    for (; checked < written - 1 && !pagePicture; ++checked) {
      if (near(middleColour(framePath(run.root / "frames", checked + 1), run.root), kStillColour)) {
        pagePicture = secondsSince(launched);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  auto shown = [](const std::optional<double>& value) {
    return value ? std::to_string(*value).substr(0, 5) + " s" : std::string("never");
  };
  std::printf("  launch to PLAYING %s, to the first picture %s, to the page's first picture %s\n",
              shown(playing).c_str(), shown(firstPicture).c_str(), shown(pagePicture).c_str());
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const int renderer = run.renderer->pid();
  const long long before = receivedBytes(renderer, run.root);
  std::this_thread::sleep_for(std::chrono::seconds(kWireSeconds));
  const long long after = receivedBytes(renderer, run.root);
  std::printf("  on the wire while the page stands still: %.0f kbit/s\n",
              static_cast<double>(after - before) * 8 / 1000 / kWireSeconds);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// The animated flash/beep page: CPU per stream second, then a recording.
void animatedPage(test_support::PageServer& pages) {
  test_support::TempDir folder;
  Run run(folder.path(), "");
  std::printf("animated page (60 fps, a flash and a beep once a second):\n");
  if (!run.ready()) {
    std::printf("  Morvext or the renderer did not come up\n");
    return;
  }
  const AvTransport transport = gmediarenderTransport(kRendererPort);
  run.morvext->command(webLaunchText(pages.address("/flash.html"), kRendererUuid));
  if (!ns_support::waitUntil([&] { return transport.state() == "PLAYING"; }, 60)) {
    std::printf("  the renderer did not play\n");
    return;
  }
  std::this_thread::sleep_for(std::chrono::seconds(5));
  const int morvext = run.morvext->process().pid();
  int browser = 0;
  for (const int pid : bench::descendantsOf(morvext)) {
    if (bench::nameOf(pid) == "chrome") browser = pid;
  }
  auto measure = [&] {
    bench::Groups groups;
    const bench::ProcessTimes own = bench::timesOf(morvext);
    groups["Morvext (encoding, streaming, sinks)"] = {own.cpuSeconds, own.peakKiB};
    if (browser > 0) bench::addBrowserGroups(browser, groups);
    return groups;
  };
  const bench::Groups before = measure();
  std::this_thread::sleep_for(std::chrono::seconds(kCpuSeconds));
  bench::printGroups(before, measure(), kCpuSeconds);
  if (browser > 0) bench::printChromiumMemory(browser);

  const fs::path recording = run.morvext->record(std::chrono::seconds(kRecordSeconds));
  if (recording.empty()) {
    std::printf("  no recording was saved\n");
    return;
  }
  const DecodedStream stream = decodeStream(recording.string(), nullptr);
  std::vector<double> offsets;
  double worst = 0;
  for (const SyncOffset& offset : lipSyncOffsets(stream)) {
    offsets.push_back(1000 * offset.offset);
    worst = std::max(worst, std::fabs(1000 * offset.offset));
  }
  std::printf("  recording of %d s: %zu flashes with a beep, beep minus flash median %+.1f ms, "
              "worst %.1f ms\n",
              kRecordSeconds, offsets.size(), median(offsets), worst);
}

}  // namespace

int main(int argc, char** argv) {
  if (!ns_support::inTestNamespace()) {
    std::fprintf(stderr, "run it inside the namespace of tests/run_in_namespace.sh\n");
    return 1;
  }
  test_support::TempDir home;
  test_support::PrivateSoundServer sound("bench_speakers", 48000);
  if (!bench::useSoundServer(sound, "web_channel_bench")) return 1;
  test_support::PageServer pages;
  pages.setPage("/still.html", kStillPage);
  pages.setPage("/flash.html", test_support::kFlashBeepPage);
  const std::string part = argc > 1 ? argv[1] : "";
  if (part.empty() || part == "still") {
    stillPage("no floor (live_floor_kbit = 0)", "live_floor_kbit = 0\n", pages);
    stillPage("floor of 2 Mbit/s (the default)", "", pages);
  }
  if (part.empty() || part == "animated") animatedPage(pages);
  return 0;
}
