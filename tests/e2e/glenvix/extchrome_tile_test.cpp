// "EXTCHROME" tiles through the whole program: Morvext starts Glenvix, which
// opens the page in the user's Chromium (Debian's chromium with a fresh
// home) on the test's Xvfb, captures it with Zembrot and relays the PC's
// sound from the test's sound server; a real gmediarender plays the stream.
// Inside the network namespace that run_in_namespace.sh makes; the pages
// are served by the test.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>

#include "capture/glenvix/titled_window_watch.h"
#include "capture/glenvix_fixture.h"
#include "capture/private_display.h"
#include "capture/pulse_audio.h"
#include "capture/x11_connection.h"
#include "desktop_support.h"
#include "dlna/namespace_support.h"
#include "e2e/dlna/morvext_program.h"
#include "e2e/dlna/renderer_peers.h"
#include "page_server.h"
#include "process_support.h"
#include "platform/message_window.h"
#include "stream_analysis.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace e2e_dlna;
using namespace std::chrono_literals;
using ns_support::waitUntil;

constexpr const char* kRendererUuid = "5a0e3c1e-0000-4000-8000-0000000e2e11";
constexpr const char* kRendererName = "Own Browser Room (e2e)";
constexpr const char* kRendererLabel = "Own Browser Room ";
constexpr int kRendererPort = 49520;
constexpr const char* kSpeakers = "living_room_speakers";

std::string extChromeLaunch(const std::string& address, const std::string& device) {
  return "cmd=play&PL&playcmd=PL=EXTCHROME&PL&playexe=PL=Remote&PL&playparams=PL=" + address +
         "&PL&playname=PL=Own browser&PL&playwintitle=PL= &PL&playaudio=PL= &PL&playvideo=PL= "
         "&PL&playon=PL=" + device;
}

std::string solidPage(const std::string& colour) {
  return "<!DOCTYPE html><html><body style='margin:0;background:" + colour + "'></body></html>";
}

std::string commandLineOf(const fs::path& process) {
  std::ifstream in(process / "cmdline");
  std::string line((std::istreambuf_iterator<char>(in)), {});
  std::replace(line.begin(), line.end(), '\0', ' ');
  return line;
}

// Running processes whose command line passes CHECK.
template <typename Check>
std::vector<int> processesWhose(Check check) {
  std::vector<int> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    if (!test_support::processGone(std::stoi(pid)) && check(commandLineOf(entry.path())))
      found.push_back(std::stoi(pid));
  }
  return found;
}

// Processes whose program (the first word of the command line) is NAME.
std::vector<int> processesNamed(const std::string& name) {
  return processesWhose([&](const std::string& line) {
    return fs::path(line.substr(0, line.find(' '))).filename() == name;
  });
}

// The running Glenvix controllers: Glenvix with an address (its sound
// guard and the stopping Glenvix have none).
std::vector<int> glenvixControllers() {
  return processesWhose([](const std::string& line) {
    const std::size_t space = line.find(' ');
    return fs::path(line.substr(0, space)).filename() == "Glenvix" && space != std::string::npos &&
           space + 1 < line.size();
  });
}

// Processes whose command line contains TEXT.
std::vector<int> processesWith(const std::string& text) {
  return processesWhose([&](const std::string& line) { return line.find(text) != std::string::npos; });
}

class ExtChromeTile : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!ns_support::inTestNamespace()) return;
    root_ = new test_support::TempDir;
    sound_ = new test_support::PrivateSoundServer(kSpeakers, 48000);
    setenv("PULSE_SERVER", ("unix:" + sound_->folder() + "/pulse/native").c_str(), 1);
    std::string error;
    display_ = PrivateDisplay::start(1920, 1080, &error).release();
    pages_ = new test_support::PageServer();
    pages_->setPage("/flash.html", glenvix_test::flashPage(8, "#2040e0"));
    const fs::path home = root_->path() / "home";
    fs::create_directories(home);
    fs::create_directories(root_->path() / "morvext");
    morvext_ = new MorvextProgram(
        root_->path() / "morvext",
        {{"HOME", home.string()},
         {"XDG_CONFIG_HOME", (home / "config").string()},
         {"XDG_CACHE_HOME", (home / "cache").string()},
         // The browser's single-instance socket folder stays in the test's.
         {"TMPDIR", home.string()},
         {"DBUS_SESSION_BUS_ADDRESS", ""},
         // The desktop Glenvix shows the user's browser on.
         {"DISPLAY", display_ ? display_->name() : ""},
         {"MORVEXT_TEST_BROWSER_FLAGS",
          "--disable-background-networking --disable-component-update --disable-sync "
          "--disable-quic --no-first-run --password-store=basic "
          "--autoplay-policy=no-user-gesture-required"}});
    // The program's windows, found where it makes them.
    setenv("XDG_RUNTIME_DIR", morvext_->runtimeFolder().c_str(), 1);
    renderer_ = startGmediarender(root_->path(), kRendererName, kRendererUuid, kRendererPort,
                                  frames());
  }
  static void TearDownTestSuite() {
    if (!root_ || !morvext_) return;
    renderer_.reset();
    morvext_->process().signal(SIGTERM);
    const auto code = morvext_->process().waitForExit(30s);
    if (code != 0) ADD_FAILURE() << "Morvext did not end cleanly\n" << morvext_->logText();
    EXPECT_TRUE(waitUntil([] { return processesWith("--Morvext--").empty(); }, 15))
        << "a browser window of Glenvix outlived Morvext";
    delete morvext_;
    delete pages_;
    delete display_;
    delete sound_;
    delete root_;
    root_ = nullptr;
  }
  void SetUp() override {
    if (!ns_support::inTestNamespace()) GTEST_SKIP() << "needs the namespace of run_in_namespace.sh";
    ASSERT_TRUE(sound_->ready());
    ASSERT_TRUE(display_);
    x_ = capture::X11Connection::open(display_->name());
    ASSERT_TRUE(x_);
    std::string error;
    pulse_ = capture::PulseConnection::connect("e2e", &error);
    ASSERT_TRUE(pulse_) << error;
    ASSERT_TRUE(morvext_->waitUntilInitialised()) << morvext_->logText();
    ASSERT_TRUE(waitUntil([] {
      const std::string devices = morvext_->devices();
      return devices.find(deviceEntry(kRendererLabel, kRendererUuid, false)) != std::string::npos ||
             devices.find(deviceEntry(kRendererLabel, kRendererUuid, true)) != std::string::npos;
    }, 30)) << morvext_->devices();
  }
  void TearDown() override {
    if (HasFailure()) morvext_->command(stopText(kRendererUuid));
  }

  static fs::path frames() { return root_->path() / "frames"; }
  static bool rendererShows(std::array<int, 3> colour, int seconds,
                            std::optional<std::array<int, 3>>* seen) {
    return rendererShowsColour(frames(), root_->path(), colour, seconds, seen);
  }
  static bool glenvixRuns() { return !processesNamed("Glenvix").empty(); }
  bool relaySinkLoaded() {
    for (const int pid : processesNamed("Glenvix"))
      if (pulse_->sink("morvext_glenvix_" + std::to_string(pid))) return true;
    return false;
  }
  std::string diagnostics() const {
    return "morvext.log:\n" + morvext_->logText() + "\nmorvext.out:\n" +
           fileText((root_->path() / "morvext" / "morvext.out").string());
  }

  static inline test_support::TempDir* root_ = nullptr;
  static inline test_support::PrivateSoundServer* sound_ = nullptr;
  static inline PrivateDisplay* display_ = nullptr;
  static inline test_support::PageServer* pages_ = nullptr;
  static inline MorvextProgram* morvext_ = nullptr;
  static inline std::unique_ptr<PeerProcess> renderer_;
  std::unique_ptr<capture::X11Connection> x_;
  std::unique_ptr<capture::PulseConnection> pulse_;
};

TEST_F(ExtChromeTile, PlaysThePageWithItsSoundInSyncAndStopsLeavingNothingBehind) {
  const AvTransport transport = gmediarenderTransport(kRendererPort);
  EXPECT_EQ(morvext_->command(extChromeLaunch(pages_->address("/flash.html"), kRendererUuid)), "OK");
  ASSERT_TRUE(waitUntil([&] { return transport.state() == "PLAYING"; }, 40)) << diagnostics();
  ASSERT_TRUE(waitUntil([] { return pages_->requestsFor("/flash.html") > 0; }, 20))
      << pages_->requestedTargets() << diagnostics();
  const auto pageOpened = std::chrono::steady_clock::now();

  // The page's colour on the TV.
  std::optional<std::array<int, 3>> seen;
  EXPECT_TRUE(rendererShows({0x20, 0x40, 0xe0}, 30, &seen)) << "last picture " << colourText(seen)
                                                          << "\n" << diagnostics();
  // The PC's speakers stay silent while the page's sound goes to the TV.
  EXPECT_TRUE(relaySinkLoaded());
  glenvix_test::LoudestSample speakers(*pulse_, kSpeakers, 48000);
  ASSERT_TRUE(speakers.recording()) << speakers.error();

  // Flashes and beeps, recorded: the recording holds the page's sound in
  // step with its pictures.
  std::this_thread::sleep_until(pageOpened + 10s);
  const fs::path recordings = morvext_->programFolder() / "Recordings";
  EXPECT_EQ(morvext_->command("cmd=recordNowPressed"), "OK");
  std::this_thread::sleep_for(10s);
  EXPECT_EQ(morvext_->command("cmd=stopPressed"), "OK");
  EXPECT_EQ(speakers.stop(), 0) << "the page was heard on the PC's own speakers";

  std::optional<fs::path> recording;
  for (const auto& entry : fs::directory_iterator(recordings))
    if (entry.path().extension() == ".ts") recording = entry.path();
  ASSERT_TRUE(recording) << diagnostics();
  const DecodedStream stream = decodeStream(recording->string(), nullptr);
  ASSERT_TRUE(stream.opened);
  EXPECT_EQ(stream.sampleRate, 48000);
  const std::vector<SyncOffset> offsets = lipSyncOffsets(stream);
  ASSERT_GE(offsets.size(), 5u) << "flashes " << flashTimes(stream).size() << ", beeps "
                                << beepTimes(stream).size();
  std::vector<double> sizes;
  for (const SyncOffset& offset : offsets) sizes.push_back(offset.offset * 1000.0);
  std::sort(sizes.begin(), sizes.end());
  const double median = sizes[sizes.size() / 2];
  double worst = 0;
  for (const double size : sizes) worst = std::max(worst, std::fabs(size));
  std::cout << "[ figures  ] EXTCHROME lip-sync in the recording over " << sizes.size()
            << " flashes (beep minus flash): median " << median << " ms, worst " << worst << " ms"
            << std::endl;
  RecordProperty("lip_sync_median_ms", std::to_string(median));
  RecordProperty("lip_sync_worst_ms", std::to_string(worst));
  // The whole program's tolerance (a few AC-3 frames); the capture path's
  // own figures are in the benchmark.
  EXPECT_LT(worst, 136.0);

  // Stop: the browser window closes, Glenvix and Zembrot end, the PC's
  // sound comes back.
  const std::vector<int> browserWindows = processesWith("--Morvext--");
  EXPECT_FALSE(browserWindows.empty());
  EXPECT_EQ(morvext_->command(stopText(kRendererUuid)), "OK");
  EXPECT_TRUE(waitUntil([] { return !glenvixRuns() && processesNamed("Zembrot").empty(); }, 20))
      << diagnostics();
  for (const int pid : browserWindows)
    EXPECT_TRUE(waitUntil([&] { return test_support::processGone(pid); }, 15))
        << "browser process " << pid << " stayed";
  EXPECT_FALSE(relaySinkLoaded());
  EXPECT_TRUE(morvext_->process().running());
}

TEST_F(ExtChromeTile, ReadyMessageEndsTheWaitAndTheBrowserClosedByTheUserEndsGlenvix) {
  pages_->setPage("/green.html", solidPage("#20c040"));
  pages_->setPage("/orange.html", solidPage("#f08020"));
  // The interface shell, standing in for MorvextUI.
  std::mutex mutex;
  std::vector<std::pair<uint64_t, int64_t>> toFront;
  platform::MessageWindow shell("MORVEXT_CUSTOM_UI", "Morvext",
                                [&](const platform::IncomingMessage& m) {
                                  std::lock_guard lock(mutex);
                                  if (m.message == 2025) toFront.emplace_back(m.wParam, m.lParam);
                                  return platform::LResult{0};
                                },
                                platform::Dispatch::Listener);
  const AvTransport transport = gmediarenderTransport(kRendererPort);
  EXPECT_EQ(morvext_->command(extChromeLaunch(pages_->address("/green.html"), kRendererUuid)), "OK");
  ASSERT_TRUE(waitUntil([&] { return transport.state() == "PLAYING"; }, 40)) << diagnostics();
  ASSERT_TRUE(waitUntil([] { return pages_->requestsFor("/green.html") > 0; }, 20)) << diagnostics();
  const auto opened = std::chrono::steady_clock::now();
  // The first tick tells the shell which window to bring forward.
  ASSERT_TRUE(waitUntil([&] {
    std::lock_guard lock(mutex);
    return !toFront.empty();
  }, 10));
  const capture::XWindowId window = toFront.front().first;
  EXPECT_EQ(toFront.front().second, 1);
  EXPECT_TRUE(x_->exists(window));

  // "Show the web capture browser" reaches the shell through Glenvix.
  EXPECT_EQ(morvext_->command("cmd=extChromeToFront"), "OK");
  EXPECT_TRUE(waitUntil([&] {
    std::lock_guard lock(mutex);
    return toFront.size() >= 2 && toFront.back() == std::make_pair(uint64_t{window}, int64_t{0});
  }, 10));

  // Well inside the 11 s the wait would otherwise last, another tile plays:
  // the ready message closed the wait. Its Glenvix replaces the first.
  ASSERT_LT(std::chrono::steady_clock::now() - opened, 5s);
  const std::vector<int> first = glenvixControllers();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(morvext_->command(extChromeLaunch(pages_->address("/orange.html"), kRendererUuid)), "OK");
  EXPECT_TRUE(waitUntil([] { return pages_->requestsFor("/orange.html") > 0; }, 20))
      << "the second tile was held off\n" << diagnostics();
  std::optional<std::array<int, 3>> seen;
  EXPECT_TRUE(rendererShows({0xf0, 0x80, 0x20}, 40, &seen)) << "last picture " << colourText(seen);
  EXPECT_TRUE(test_support::processGone(first[0]))
      << "the first tile's Glenvix stayed";

  // The user closes the browser window: Glenvix notices and ends, Morvext
  // goes on. (The new browser's window may have the first one's id: X
  // gives a new client the ids of the one that went.)
  capture::XWindowId second = 0;
  ASSERT_TRUE(waitUntil([&] {
    std::lock_guard lock(mutex);
    int firstTicks = 0;
    for (const auto& [w, l] : toFront) {
      if (l != 1) continue;
      ++firstTicks;
      second = w;
    }
    return firstTicks == 2;
  }, 10));
  requestWindowClose(*x_, second);
  EXPECT_TRUE(waitUntil([] { return !glenvixRuns(); }, 10)) << diagnostics();
  EXPECT_TRUE(morvext_->process().running());
  EXPECT_FALSE(relaySinkLoaded());
  EXPECT_EQ(morvext_->command(stopText(kRendererUuid)), "OK");
}

}  // namespace
