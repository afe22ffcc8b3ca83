// The off-screen browser at work, sending to stand-in capture sinks:
// - a page animated at 60 fps that flashes white with a beep once a second:
//   pictures per second, the CPU of the capture program, of Xvfb and of
//   chromium, their peak memory, and the offset of each beep from its flash
//   as the timestamps carry them, split into where it comes from;
// - the same flashes and beeps as a video clip in a video element.
// Each of RUNS runs (the first argument, 1 when missing) loads both pages
// again. Run it inside a network namespace:
//   sh tests/run_in_namespace.sh build/bench/offscreen_browser_bench 10
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

#include "core/capture_messages.h"
#include "core/shell_message.h"
#include "desktop_support.h"
#include "flash_beep_page.h"
#include "page_server.h"
#include "platform/clock.h"
#include "platform/message_window.h"
#include "process_support.h"
#include "process_times.h"
#include "source_clips.h"

namespace {

constexpr int kSettleSeconds = 3;
constexpr int kMeasureSeconds = 10;
constexpr int kRate = 48000;

struct Picture {
  double timestamp = 0;
  int brightness = 0;      // of the middle
  uint32_t madeCode = 0;   // the page's wall clock when it made the frame, 0.1 ms
  uint32_t heardCode = 0;  // the sound time it took as heard then, 0.1 ms
};

// The 24-bit number a block of the flash page carries (its middle pixel).
uint32_t blockCode(const uint8_t* pixels, int left) {
  const int x = left + 8;
  const int y = 8;
  const uint8_t* p = pixels + ((kDirectPictureHeight - 1 - y) * kDirectPictureWidth + x) * 4;
  return (static_cast<uint32_t>(p[0]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[2];
}

struct Samples {
  std::mutex mutex;
  std::vector<Picture> pictures;
  std::vector<std::pair<double, std::vector<int16_t>>> blocks;
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

double worstOf(const std::vector<double>& values) {
  double worst = 0;
  for (const double value : values) worst = std::max(worst, std::fabs(value));
  return worst;
}

struct Pair {
  double offset;  // beep minus flash, ms
  const Picture* flash;
};

// Each flash with the nearest beep within 400 ms.
std::vector<Pair> flashBeepPairs(const Samples& samples) {
  std::vector<double> beeps;
  double lastLoud = -1e9;
  for (const auto& [timestamp, pcm] : samples.blocks) {
    for (std::size_t i = 0; i < pcm.size(); i += 2) {
      if (std::abs(pcm[i]) < 8000) continue;
      const double at = timestamp + 1000.0 * static_cast<double>(i / 2) / kRate;
      if (at - lastLoud > 500) beeps.push_back(at);
      lastLoud = at;
    }
  }
  std::vector<Pair> pairs;
  for (std::size_t i = 1; i < samples.pictures.size(); ++i) {
    const Picture& picture = samples.pictures[i];
    if (picture.brightness <= 128 || samples.pictures[i - 1].brightness > 128) continue;
    double best = 1e9;
    for (const double beep : beeps) {
      if (std::fabs(beep - picture.timestamp) < std::fabs(best)) best = beep - picture.timestamp;
    }
    if (std::fabs(best) < 400) pairs.push_back({best, &picture});
  }
  return pairs;
}

// Where the offset of the animated page comes from, each a median in ms:
// the timestamps of our sound against the page's own sound clock, how far
// into a beep the page's first flash frame was made (it flashes at its
// next frame), and the time from the page making a frame to our picture of
// it. The offset is the first minus the other two.
void printBreakdown(const std::vector<Pair>& pairs) {
  const double wallMinusMonotonic = test_support::wallMinusMonotonicMs(preciseClockMs());
  std::vector<double> soundClock, lateness, captureDelay;
  for (const Pair& pair : pairs) {
    const Picture& picture = *pair.flash;
    const double made =
        test_support::unwrapCode(picture.madeCode, 10.0 * (picture.timestamp + wallMinusMonotonic)) / 10.0 -
        wallMinusMonotonic;
    const double late = std::fmod(picture.heardCode / 10.0, 1000.0);
    const double beep = picture.timestamp + pair.offset;
    soundClock.push_back(beep + late - made);
    lateness.push_back(late);
    captureDelay.push_back(picture.timestamp - made);
  }
  std::printf("    = sound timestamps against the page's sound clock %+.1f, the page's frame "
              "lateness %.1f, the page's frame to our picture %.1f\n",
              median(soundClock), median(lateness), median(captureDelay));
}

void clear(Samples& samples) {
  std::lock_guard lock(samples.mutex);
  samples.pictures.clear();
  samples.blocks.clear();
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
  test_support::PrivateSoundServer sound("bench_speakers", kRate);
  if (!sound.ready()) {
    std::fprintf(stderr, "pulseaudio did not start\n");
    return 1;
  }
  sound.useInThisProcess();
  char folder[] = "/tmp/morvext-bench-XXXXXX";
  if (!mkdtemp(folder)) return 1;
  FlashBeepClip clipSpec;
  clipSpec.name = "flash_beep";
  clipSpec.width = 1280;
  clipSpec.height = 720;
  clipSpec.seconds = 20;
  const std::string clip = makeFlashBeepClip(folder, clipSpec);
  if (clip.empty()) {
    std::fprintf(stderr, "ffmpeg could not make the clip\n");
    return 1;
  }
  std::ifstream clipFile(clip, std::ios::binary);
  test_support::PageServer server;
  server.setPage("/clip.mp4", std::string((std::istreambuf_iterator<char>(clipFile)), {}));
  std::ofstream(std::string(folder) + "/morvext.conf") << "http_port = " << server.port() << "\n";

  Samples samples;
  platform::MessageWindow audio(
      kAudioSinkClass, kAudioSinkTitle,
      [&](const platform::IncomingMessage& m) {
        const auto header = decodeAudioBlockHeader(m.data.data(), m.data.size());
        if (!header) return platform::LResult{0};
        std::vector<int16_t> pcm((m.data.size() - kCaptureHeaderBytes) / 2);
        std::memcpy(pcm.data(), m.data.data() + kCaptureHeaderBytes, pcm.size() * 2);
        std::lock_guard lock(samples.mutex);
        samples.blocks.emplace_back(header->timestamp, std::move(pcm));
        return platform::LResult{1};
      },
      platform::Dispatch::Listener);
  platform::MessageWindow direct(
      kDirectPictureSinkClass, kDirectPictureSinkTitle,
      [&](const platform::IncomingMessage& m) {
        const auto header = decodeDirectPictureHeader(m.data.data(), m.data.size());
        if (!header || m.data.size() < kDirectPictureMessageBytes) return platform::LResult{0};
        const uint8_t* pixels = m.data.data() + kCaptureHeaderBytes;
        const uint8_t* middle = pixels + (360u * 1280u + 640u) * 4u;
        std::lock_guard lock(samples.mutex);
        samples.pictures.push_back(
            {header->timestamp, middle[0], blockCode(pixels, 0), blockCode(pixels, 16)});
        return platform::LResult{1};
      },
      platform::Dispatch::Listener);

  test_support::ChildProcess browser(std::string(MORVEXT_PROGRAM_DIR) + "/chromium/chrome", {},
                                     folder);
  platform::WindowHandle window = 0;
  for (int i = 0; i < 400 && window == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    window = externalBrowserWindow();
  }
  if (window == 0) {
    std::fprintf(stderr, "the browser window did not appear\n");
    return 1;
  }
  // Loads PAGE through the browser's home (the redirect page).
  auto load = [&](const std::string& page) {
    server.setPage("/webcontentredirect.html", page);
    const auto home = ShellCopyDataMessage{kShellPostMessage,
                                           static_cast<int32_t>(platform::kMsgAppCommand), window,
                                           kBrowserHomeCommand, 0}
                          .encode();
    platform::sendCopyData(window, 0, kShellMessageId, home.data(), home.size());
    std::this_thread::sleep_for(std::chrono::seconds(kSettleSeconds));
    clear(samples);
  };

  std::vector<double> pageMedians, pageWorst, videoMedians, videoWorst;
  double picturesPerSecond = 0;
  bench::Groups before, after;
  for (int run = 1; run <= runs; ++run) {
    std::printf("run %d\n", run);
    load(test_support::kFlashBeepPage);
    // The CPU figures are those of the first run's animated page.
    if (run == 1) bench::addBrowserGroups(browser.pid(), before);
    std::this_thread::sleep_for(std::chrono::seconds(kMeasureSeconds));
    if (run == 1) bench::addBrowserGroups(browser.pid(), after);
    {
      std::lock_guard lock(samples.mutex);
      picturesPerSecond += static_cast<double>(samples.pictures.size()) / kMeasureSeconds;
      std::vector<Pair> pairs = flashBeepPairs(samples);
      std::vector<double> offsets;
      for (const Pair& pair : pairs) offsets.push_back(pair.offset);
      pageMedians.push_back(median(offsets));
      pageWorst.push_back(worstOf(offsets));
      std::printf("  animated page: %zu pairs, beep minus flash median %+.1f ms, worst %.1f ms\n",
                  offsets.size(), median(offsets), worstOf(offsets));
      printBreakdown(pairs);
    }

    load(test_support::flashBeepVideoPage("/clip.mp4"));
    std::this_thread::sleep_for(std::chrono::seconds(kMeasureSeconds));
    std::lock_guard lock(samples.mutex);
    std::vector<double> offsets;
    for (const Pair& pair : flashBeepPairs(samples)) offsets.push_back(pair.offset);
    videoMedians.push_back(median(offsets));
    videoWorst.push_back(worstOf(offsets));
    std::printf("  video clip: %zu pairs, beep minus flash median %+.1f ms, worst %.1f ms\n",
                offsets.size(), median(offsets), worstOf(offsets));
    // The peaks include the animated page's; the shares are the video's.
    if (run == 1) bench::printChromiumMemory(browser.pid());
  }
  browser.signal(SIGTERM);
  browser.waitForExit(std::chrono::seconds(10));
  std::filesystem::remove_all(folder);

  std::printf("animated page, 1280 x 720 at 60 fps: %.1f pictures sent per second\n",
              picturesPerSecond / runs);
  bench::printGroups(before, after, kMeasureSeconds);
  std::printf("lip-sync over %d runs (beep minus flash as timestamped, ms):\n", runs);
  std::printf("  animated page: median of the run medians %+.1f, worst %.1f\n",
              median(pageMedians), *std::max_element(pageWorst.begin(), pageWorst.end()));
  std::printf("  video clip:    median of the run medians %+.1f, worst %.1f\n",
              median(videoMedians), *std::max_element(videoWorst.begin(), videoWorst.end()));
  return 0;
}
