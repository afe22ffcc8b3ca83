// The user's-browser capture path at work.
// 1. Zembrot's cost (printed last): a 1280 x 720 window on a private Xvfb that changes on
//    every picture (the worst case: nothing can be skipped), captured at 40
//    and at 60 pictures a second in each mode into a stand-in picture sink;
//    prints pictures per second and the CPU of Zembrot and of Xvfb.
// 2. Lip-sync (measured first): Glenvix with Debian's chromium on a page that flashes white
//    with a beep once a second; prints the offset of each beep from its
//    flash as the pictures' and the sound's timestamps carry them.
// Run it inside a network namespace (chromium):
//   sh tests/run_in_namespace.sh build/bench/glenvix_bench
#include <X11/Xlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "capture/glenvix_fixture.h"
#include "capture/private_display.h"
#include "core/capture_messages.h"
#include "desktop_support.h"
#include "e2e/dlna/peer_process.h"
#include "page_server.h"
#include "platform/message_window.h"
#include "process_support.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// User and system CPU seconds of a process.
std::pair<double, double> cpuPartsOf(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(stat)), {});
  // The process name stands in brackets and may itself hold spaces or brackets, so the split
  // starts after the last closing one. A process that is gone gives an empty text and so zeros.
  const auto close = text.rfind(')');
  if (close == std::string::npos) return {0, 0};
  // Skipping the bracket and the space makes f[0] the state, the third field of the stat line;
  // user and system ticks, fields 14 and 15, are therefore f[11] and f[12].
  std::istringstream fields(text.substr(close + 2));
  std::vector<std::string> f((std::istream_iterator<std::string>(fields)), {});
  if (f.size() <= 13) return {0, 0};
  const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
  return {std::stod(f[11]) / tick, std::stod(f[12]) / tick};
}

// The same reading as cpuPartsOf with both parts added up; it too returns 0 when the process
// cannot be read.
double cpuSecondsOf(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(stat)), {});
  const auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::vector<std::string> f((std::istream_iterator<std::string>(fields)), {});
  return f.size() > 13 ? (std::stod(f[11]) + std::stod(f[12])) / sysconf(_SC_CLK_TCK) : 0;
}

// Filled by the picture window's callback in main and read by the two measurements, each time
// under the mutex. The cost runs use only the count, the lip-sync only the list.
struct Received {
  std::mutex mutex;
  int64_t pictures = 0;
  std::vector<std::pair<double, int>> shown;  // presentation time, brightness of the middle
};

// Takes the second byte of pixel 640 in one row near the middle as the brightness, which is enough
// to tell a white page from a black one. Returns -1 for a message without a valid header, too
// small or too short; lipSync counts that as dark. The minimum height also keeps the row number
// from going below zero before it is made unsigned.
int middleBrightness(const std::vector<uint8_t>& message) {
  const auto header = decodeExternalPictureHeader(message.data(), message.size());
  if (!header || header->height < 400 || header->width < 700) return -1;
  const std::size_t stride = externalPictureStride(header->width);
  const std::size_t row = 1 + static_cast<std::size_t>(header->height - 2 - 360);
  if (message.size() < (row + 1) * stride) return -1;
  return message[row * stride + 3 * 640 + 1];
}

// Zembrot on a window this program redraws RATE times a second.
void captureCost(const std::string& zembrot, Received& received) {
  std::string error;
  auto display = PrivateDisplay::start(1920, 1080, &error);
  if (!display) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return;
  }
  Display* x = XOpenDisplay(display->name().c_str());
  const Window window = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 1280, 720, 0, 0, 0);
  XMapWindow(x, window);
  // The server must have the window before its number is handed to Zembrot, which is another
  // client of the same display.
  XSync(x, False);
  GC gc = XCreateGC(x, window, 0, nullptr);
  std::printf("Zembrot on a 1280 x 720 window that changes for every picture (Xvfb, XShm%s):\n",
              " and XComposite");
  for (const int rate : {40, 60}) {
    for (const int mode : {1, 2}) {
      std::atomic<bool> drawing{true};
      // While the painter runs, it alone uses the connection x; this thread touches it again only
      // after the join.
      std::thread painter([&] {
        // Twice the capture rate, so every picture has something new.
        unsigned long colour = 0;
        while (drawing) {
          XSetForeground(x, gc, colour += 0x010203);
          XFillRectangle(x, window, gc, 0, 0, 1280, 720);
          XFlush(x);
          // Half the capture period: 12500 microseconds at rate 40, so at most about 80 fills a
          // second.
          std::this_thread::sleep_for(std::chrono::microseconds(500000 / rate));
        }
      });
      e2e_dlna::PeerProcess capture(
          {zembrot, "0", std::to_string(rate), std::to_string(mode)}, "/dev/null",
          {{"DISPLAY", display->name()}, {"MORVEXT_CAPTURE_WINDOW", std::to_string(window)}});
      // Two seconds for Zembrot to start, so its start-up counts neither as pictures nor as CPU
      // time.
      std::this_thread::sleep_for(2s);
      {
        std::lock_guard lock(received.mutex);
        received.pictures = 0;
      }
      const auto partsBefore = cpuPartsOf(capture.pid());
      const double zembrotBefore = cpuSecondsOf(capture.pid());
      const double xvfbBefore = cpuSecondsOf(display->pid());
      const auto started = std::chrono::steady_clock::now();
      std::this_thread::sleep_for(10s);
      // The time that really passed is the divisor, since the sleep may last longer than the 10 s
      // asked for.
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      const double zembrotCpu = cpuSecondsOf(capture.pid()) - zembrotBefore;
      const auto partsAfter = cpuPartsOf(capture.pid());
      const double xvfbCpu = cpuSecondsOf(display->pid()) - xvfbBefore;
      int64_t pictures = 0;
      {
        std::lock_guard lock(received.mutex);
        pictures = received.pictures;
      }
      // Stopped only after the last CPU readings, because the /proc entry goes away with the
      // process.
      capture.stop();
      // The painter's loop ends only on this flag, so it must be cleared before the join or the
      // join would wait forever.
      drawing = false;
      painter.join();
      // With 1.5 CPU seconds and 400 pictures in 10 s this prints 40 pictures/s, 15 % of a core
      // and 3.75 ms a picture.
      std::printf("  rate %d, mode %d: %.1f pictures/s received; Zembrot %.1f %% of one core "
                  "(user %.1f %%, system %.1f %%; %.2f ms a picture); Xvfb %.1f %% (its drawing included)\n",
                  rate, mode, pictures / seconds, 100.0 * zembrotCpu / seconds,
                  100.0 * (partsAfter.first - partsBefore.first) / seconds,
                  100.0 * (partsAfter.second - partsBefore.second) / seconds,
                  pictures > 0 ? 1000.0 * zembrotCpu / pictures : 0.0, 100.0 * xvfbCpu / seconds);
    }
  }
  XFreeGC(x, gc);
  XCloseDisplay(x);
}

// Sorts its own copy. With an even number of values it takes the upper of the middle two: 1, 2, 3,
// 4 gives 3. No values give 0.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// Glenvix with chromium on the flash page.
void lipSync(const fs::path& folder, Received& received, test_support::FakeCaptureSinks& sinks) {
  // Without a sound server only this half is given up: main still goes on to the cost runs.
  test_support::PrivateSoundServer sound("bench_speakers", 48000);
  if (!sound.ready()) {
    std::fprintf(stderr, "pulseaudio did not start\n");
    return;
  }
  sound.useInThisProcess();
  // The sound server is found by PULSE_SERVER; the sinks stay where they are.
  setenv("XDG_RUNTIME_DIR", (folder / "runtime").c_str(), 1);
  test_support::PageServer pages;
  std::ifstream landing(std::string(MORVEXT_SOURCE_DIR) + "/ui/landing.html");
  pages.setPage("/chromeLandingPageNew.php", std::string((std::istreambuf_iterator<char>(landing)), {}));
  pages.setPage("/flash.html", glenvix_test::flashPage(1, "#000"));
  for (const char* name : {"Glenvix", "Zembrot", "hook.so"})
    fs::copy_file(fs::path(MORVEXT_PROGRAM_DIR) / name, folder / name, fs::copy_options::overwrite_existing);
  // The unnamed stream is closed at the end of this statement, so the file is complete before
  // Glenvix starts. The port is that of the page server, which also serves the landing page.
  std::ofstream(folder / "morvext.conf") << "http_port = " << pages.port() << "\n";
  fs::create_directories(folder / "home");
  // The browser's home, settings and temporary files all lie under the bench's folder, away from
  // the user's own, and go when main removes it.
  const e2e_dlna::Environment environment{
      {"HOME", (folder / "home").string()},
      {"XDG_CONFIG_HOME", (folder / "home" / "config").string()},
      {"TMPDIR", (folder / "home").string()},
      {"DISPLAY", ""},
      {"MORVEXT_TEST_BROWSER_FLAGS",
       "--disable-background-networking --disable-component-update --disable-sync --disable-quic "
       "--no-first-run --password-store=basic --autoplay-policy=no-user-gesture-required"}};
  e2e_dlna::PeerProcess glenvix({(folder / "Glenvix").string(), pages.address("/flash.html"), "@4@2"},
                                (folder / "glenvix.out").string(), environment);
  // Measured from a few seconds after the page has loaded.
  test_support::eventually([&] { return pages.requestsFor("/flash.html") > 0; }, 30s);
  std::this_thread::sleep_for(4s);
  // The sound blocks are not cleared but skipped by this index, while the picture list is emptied;
  // both then cover the same stretch of time.
  const std::size_t blocksBefore = sinks.blocks().size();
  {
    std::lock_guard lock(received.mutex);
    received.shown.clear();
  }
  std::this_thread::sleep_for(15s);
  e2e_dlna::PeerProcess({(folder / "Glenvix").string()}, "/dev/null", environment).waitForExit(30s);
  glenvix.waitForExit(10s);

  // Held to the end of the function, so a late picture cannot change the list while it is
  // searched.
  std::lock_guard lock(received.mutex);
  std::vector<double> flashes;
  // A flash is the step from dark to bright: 0, 255, 255, 0 gives one, at the time of the second
  // picture. Starting at 1 leaves out a flash already under way in the first picture.
  for (std::size_t i = 1; i < received.shown.size(); ++i)
    if (received.shown[i].second > 128 && received.shown[i - 1].second <= 128)
      flashes.push_back(received.shown[i].first);
  std::vector<double> beeps;
  // Far in the past, so the first loud sample starts a beep.
  double lastLoud = -1e9;
  const auto blocks = sinks.blocks();
  for (std::size_t b = blocksBefore; b < blocks.size(); ++b) {
    const auto& samples = blocks[b].samples;
    // The samples are interleaved stereo; only the first channel is looked at, and i / 2 is the
    // frame number within the block.
    for (std::size_t i = 0; i < samples.size(); i += 2) {
      if (std::abs(samples[i]) < 8000) continue;
      // In milliseconds, like the pictures' times: a block stamped 2000000 with its first loud
      // sample at i = 960, frame 480, gives 2000 + 10 = 2010.
      const double at = blocks[b].header.timestamp / 1000.0 + 1000.0 * static_cast<double>(i / 2) / 48000.0;
      // Each loud sample moves lastLoud on, so the quiet samples within one tone do not split it;
      // a new beep needs more than 500 ms without a loud sample.
      if (at - lastLoud > 500) beeps.push_back(at);
      lastLoud = at;
    }
  }
  std::vector<double> offsets;
  for (const double flash : flashes) {
    // The nearest beep on either side, with its sign: a flash at 3000 and beeps at 2020 and 3015
    // give +15, the sound being late. A flash with no beep within 500 ms, such as one at the edge
    // of the recording, is left out.
    double best = 1e9;
    for (const double beep : beeps)
      if (std::fabs(beep - flash) < std::fabs(best)) best = beep - flash;
    if (std::fabs(best) < 500) offsets.push_back(best);
  }
  // The worst is a size without sign, while the median keeps it: -30, 5 and 10 give a median of 5
  // and a worst of 30.
  double worst = 0;
  for (const double offset : offsets) worst = std::max(worst, std::fabs(offset));
  // The counts show which side was missing, followed by Glenvix's output and the requested pages.
  // The summary line is still printed, with 0 pairs and zeros.
  if (offsets.empty()) {
    std::printf("no flash with a beep near it: %zu pictures, %zu flashes, %zu sound blocks, %zu beeps\n%s\n",
                received.shown.size(), flashes.size(), blocks.size() - blocksBefore, beeps.size(),
                (test_support::readWholeFile((folder / "glenvix.out").string()) + pages.requestedTargets()).c_str());
  }
  std::printf("Lip-sync of Glenvix + Zembrot at 40 pictures/s (beep minus flash as timestamped): "
              "%zu pairs, median %.1f ms, worst %.1f ms\n",
              offsets.size(), median(offsets), worst);
}

}  // namespace

int main() {
  char folder[] = "/tmp/morvext-glenvix-bench-XXXXXX";
  if (!mkdtemp(folder)) return 1;
  fs::create_directories(fs::path(folder) / "runtime");
  fs::permissions(fs::path(folder) / "runtime", fs::perms::owner_all, fs::perm_options::replace);
  // Set before the sinks below are made and before any child process starts.
  setenv("XDG_RUNTIME_DIR", (fs::path(folder) / "runtime").c_str(), 1);
  // Declared before the window whose callback refers to it, so it is destroyed after that window.
  Received received;
  platform::MessageWindow pictures(
      kExternalPictureSinkClass, kExternalPictureSinkTitle,
      [&](const platform::IncomingMessage& m) {
        // Other messages get the same answer but are not counted.
        if (m.dwData != kExternalPictureId) return platform::LResult{1};
        const auto header = decodeExternalPictureHeader(m.data.data(), m.data.size());
        const int brightness = middleBrightness(m.data);
        std::lock_guard lock(received.mutex);
        // Every picture message counts, even one whose header cannot be decoded; only those with a
        // header and so a time enter the list. The brightness is worked out before the lock is
        // taken, which keeps the lock short.
        ++received.pictures;
        if (header) received.shown.emplace_back(static_cast<double>(header->presentationTimeMs), brightness);
        return platform::LResult{1};
      },
      platform::Dispatch::Listener);
  // Morvext's audio sink (and its direct picture sink, unused here).
  test_support::FakeCaptureSinks sound;
  // The page first: a browser started after the cost runs here was seen to
  // stand still (not understood yet).
  lipSync(folder, received, sound);
  captureCost(std::string(MORVEXT_PROGRAM_DIR) + "/Zembrot", received);
  fs::remove_all(folder);
  return 0;
}
