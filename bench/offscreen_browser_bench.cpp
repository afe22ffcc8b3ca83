// The off-screen browser at work: a 60 fps animated page that flashes white
// with a beep once a second, captured and sent to stand-in capture sinks.
// Prints the pictures per second, the CPU of the capture program, of Xvfb
// and of chromium (per second of page), their peak memory, and the offset of
// each beep from its flash as the timestamps carry them.
// Run it inside a network namespace: sh tests/run_in_namespace.sh build/bench/offscreen_browser_bench
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "core/capture_messages.h"
#include "core/shell_message.h"
#include "desktop_support.h"
#include "page_server.h"
#include "platform/message_window.h"
#include "process_support.h"

namespace {

constexpr int kSeconds = 15;

const char* kPage = R"(<!DOCTYPE html><html><body style="margin:0;background:#000;overflow:hidden">
<div id=f style="position:absolute;left:0;top:0;width:1280px;height:720px;background:#000"></div>
<div id=m style="position:absolute;top:600px;width:100px;height:100px;background:#888"></div>
<script>
const c = new AudioContext(); const o = c.createOscillator(); const g = c.createGain();
o.frequency.value = 1000; g.gain.value = 0; o.connect(g); g.connect(c.destination); o.start();
for (let s = 1; s < 120; ++s) { g.gain.setValueAtTime(0.8, s); g.gain.setValueAtTime(0, s + 0.1); }
let n = 0;
function frame() {
  const t = c.getOutputTimestamp();
  const heard = t.contextTime + (performance.now() - t.performanceTime) / 1000;
  const phase = heard - Math.floor(heard);
  document.getElementById('f').style.background = heard >= 1 && phase < 0.1 ? '#fff' : '#000';
  document.getElementById('m').style.left = (n++ * 7 % 1180) + 'px';
  requestAnimationFrame(frame);
}
frame();
</script></body></html>)";

struct Samples {
  std::mutex mutex;
  std::vector<std::pair<double, int>> pictures;  // timestamp, brightness of the middle
  std::vector<std::pair<double, std::vector<int16_t>>> blocks;
};

struct ProcessTimes {
  double cpuSeconds = 0;
  long peakKiB = 0;
};

ProcessTimes timesOf(int pid) {
  ProcessTimes times;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  const auto close = text.rfind(')');
  if (close == std::string::npos) return times;
  std::istringstream fields(text.substr(close + 2));
  std::vector<std::string> f((std::istream_iterator<std::string>(fields)), {});
  if (f.size() > 13) times.cpuSeconds = (std::stod(f[11]) + std::stod(f[12])) / sysconf(_SC_CLK_TCK);
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) times.peakKiB = std::stol(line.substr(6));
  }
  return times;
}

std::string nameOf(int pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

std::vector<int> descendantsOf(int root) {
  std::map<int, int> parents;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    const auto close = text.rfind(')');
    int parent = 0;
    char state = 0;
    if (close != std::string::npos && std::sscanf(text.c_str() + close + 1, " %c %d", &state, &parent) == 2)
      parents[std::stoi(name)] = parent;
  }
  std::vector<int> found;
  std::set<int> frontier{root};
  while (!frontier.empty()) {
    std::set<int> next;
    for (const auto& [pid, parent] : parents) {
      if (frontier.count(parent)) {
        found.push_back(pid);
        next.insert(pid);
      }
    }
    frontier = next;
  }
  return found;
}

struct Group {
  double cpu = 0;
  long peakKiB = 0;
};

// CPU seconds and summed peak memory of the capture program, Xvfb and chromium.
std::map<std::string, Group> groups(int browser) {
  std::map<std::string, Group> result;
  const ProcessTimes own = timesOf(browser);
  result["capture program (chromium/chrome)"] = {own.cpuSeconds, own.peakKiB};
  for (const int pid : descendantsOf(browser)) {
    const ProcessTimes times = timesOf(pid);
    Group& group = result[nameOf(pid) == "Xvfb" ? "Xvfb" : "chromium (all its processes)"];
    group.cpu += times.cpuSeconds;
    group.peakKiB += times.peakKiB;
  }
  return result;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main() {
  test_support::PrivateSoundServer sound("bench_speakers", 48000);
  if (!sound.ready()) {
    std::fprintf(stderr, "pulseaudio did not start\n");
    return 1;
  }
  sound.useInThisProcess();
  test_support::PageServer server;
  server.setPage("/webcontentredirect.html", kPage);
  char folder[] = "/tmp/morvext-bench-XXXXXX";
  if (!mkdtemp(folder)) return 1;
  std::ofstream(std::string(folder) + "/morvext.conf") << "http_port = " << server.port() << "\n";

  Samples samples;
  platform::MessageWindow audio(kAudioSinkClass, kAudioSinkTitle, [&](const platform::IncomingMessage& m) {
    const auto header = decodeAudioBlockHeader(m.data.data(), m.data.size());
    if (!header) return platform::LResult{0};
    std::vector<int16_t> pcm((m.data.size() - kCaptureHeaderBytes) / 2);
    std::memcpy(pcm.data(), m.data.data() + kCaptureHeaderBytes, pcm.size() * 2);
    std::lock_guard lock(samples.mutex);
    samples.blocks.emplace_back(header->timestamp, std::move(pcm));
    return platform::LResult{1};
  }, platform::Dispatch::Listener);
  platform::MessageWindow direct(kDirectPictureSinkClass, kDirectPictureSinkTitle, [&](const platform::IncomingMessage& m) {
    const auto header = decodeDirectPictureHeader(m.data.data(), m.data.size());
    if (!header || m.data.size() < kDirectPictureMessageBytes) return platform::LResult{0};
    const uint8_t* middle = m.data.data() + kCaptureHeaderBytes + (360u * 1280u + 640u) * 4u;
    std::lock_guard lock(samples.mutex);
    samples.pictures.emplace_back(header->timestamp, middle[0]);
    return platform::LResult{1};
  }, platform::Dispatch::Listener);

  test_support::ChildProcess browser(std::string(MORVEXT_PROGRAM_DIR) + "/chromium/chrome", {}, folder);
  platform::WindowHandle window = 0;
  for (int i = 0; i < 400 && window == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    window = externalBrowserWindow();
  }
  if (window == 0) {
    std::fprintf(stderr, "the browser window did not appear\n");
    return 1;
  }
  const auto home = ShellCopyDataMessage{kShellPostMessage, static_cast<int32_t>(platform::kMsgAppCommand),
                                         window, kBrowserHomeCommand, 0}.encode();
  platform::sendCopyData(window, 0, kShellMessageId, home.data(), home.size());
  std::this_thread::sleep_for(std::chrono::seconds(3));
  {
    std::lock_guard lock(samples.mutex);
    samples.pictures.clear();
    samples.blocks.clear();
  }
  const auto before = groups(browser.pid());
  std::this_thread::sleep_for(std::chrono::seconds(kSeconds));
  const auto after = groups(browser.pid());
  browser.signal(SIGTERM);
  browser.waitForExit(std::chrono::seconds(10));
  std::filesystem::remove_all(folder);

  std::lock_guard lock(samples.mutex);
  std::printf("page: 1280 x 720, animated at 60 fps, %d s\n", kSeconds);
  std::printf("pictures sent: %.1f per second\n", samples.pictures.size() / static_cast<double>(kSeconds));
  double total = 0;
  for (const auto& [name, group] : after) {
    const double cpu = group.cpu - (before.count(name) ? before.at(name).cpu : 0);
    total += cpu;
    std::printf("%-36s %5.1f %% of one core, peak memory %ld MiB\n", name.c_str(),
                100.0 * cpu / kSeconds, group.peakKiB / 1024);
  }
  std::printf("%-36s %5.1f %% of one core\n", "together", 100.0 * total / kSeconds);

  // Flash onsets from the pictures, beep onsets from the sound.
  std::vector<double> flashes;
  for (std::size_t i = 1; i < samples.pictures.size(); ++i) {
    if (samples.pictures[i].second > 128 && samples.pictures[i - 1].second <= 128)
      flashes.push_back(samples.pictures[i].first);
  }
  std::vector<double> beeps;
  double lastLoud = -1e9;
  for (const auto& [ts, pcm] : samples.blocks) {
    for (std::size_t i = 0; i < pcm.size(); i += 2) {
      if (std::abs(pcm[i]) < 8000) continue;
      const double at = ts + 1000.0 * (i / 2) / 48000.0;
      if (at - lastLoud > 500) beeps.push_back(at);
      lastLoud = at;
    }
  }
  std::vector<double> offsets;
  for (const double flash : flashes) {
    double best = 1e9;
    for (const double beep : beeps) {
      if (std::fabs(beep - flash) < std::fabs(best)) best = beep - flash;
    }
    if (std::fabs(best) < 400) offsets.push_back(best);
  }
  double worst = 0;
  for (const double o : offsets) worst = std::max(worst, std::fabs(o));
  std::printf("lip-sync (beep minus flash, as timestamped): %zu pairs, median %.1f ms, worst %.1f ms\n",
              offsets.size(), median(offsets), worst);
  return 0;
}
