// The off-screen browser chromium/chrome as the main program runs it: started
// from a program folder, steered through its window, sending the page's
// pictures and sound to the capture sinks. A private sound server and the
// test's own web server; run inside a network namespace of its own.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>

#include "browser/fake_capture_sinks.h"
#include "capture/pulse_audio.h"
#include "core/capture_messages.h"
#include "core/shell_message.h"
#include "desktop_support.h"
#include "flash_beep_page.h"
#include "page_server.h"
#include "platform/clock.h"
#include "process_support.h"
#include "test_support.h"

namespace {

using test_support::directPixel;
using test_support::near;
using test_support::Rgb;

const std::string kBrowserProgram = std::string(MORVEXT_PROGRAM_DIR) + "/chromium/chrome";

std::string solidPage(const std::string& colour, const std::string& body = "") {
  return "<!DOCTYPE html><html><body style='margin:0;background:" + colour +
         ";overflow:hidden'>" + body + "</body></html>";
}

// Processes whose parent is PID.
std::set<int> childrenOf(int pid) {
  std::set<int> children;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int parent = 0;
    if (std::sscanf(text.c_str() + close + 1, " %c %d", &state, &parent) == 2 && parent == pid &&
        state != 'Z')
      children.insert(std::stoi(name));
  }
  return children;
}

// PID's processes and all of theirs.
std::set<int> descendantsOf(int pid) {
  std::set<int> found;
  std::vector<int> next = {pid};
  while (!next.empty()) {
    const int parent = next.back();
    next.pop_back();
    for (const int child : childrenOf(parent)) {
      if (found.insert(child).second) next.push_back(child);
    }
  }
  return found;
}

// Ends chromium's renderer processes among PID's, as a page that runs out of
// memory ends its own. How many there were.
int killRenderersOf(int pid) {
  int killed = 0;
  for (const int process : descendantsOf(pid)) {
    std::ifstream file("/proc/" + std::to_string(process) + "/cmdline");
    const std::string line((std::istreambuf_iterator<char>(file)), {});
    if (line.find("--type=renderer") == std::string::npos) continue;
    if (kill(process, SIGKILL) == 0) ++killed;
  }
  return killed;
}

using test_support::eventually;
using test_support::processGone;

platform::WindowHandle browserWindowOf(int pid) {
  const platform::WindowHandle window = externalBrowserWindow();
  return window != 0 && static_cast<int>(platform::windowProcessId(window)) == pid ? window : 0;
}

bool sendTo(platform::WindowHandle window, uint16_t code, int32_t p1 = 0, uint32_t p2 = 0,
            uint32_t p3 = 0) {
  const auto bytes = ShellCopyDataMessage{code, p1, p2, p3, 0}.encode();
  return platform::sendCopyData(window, 0, kShellMessageId, bytes.data(), bytes.size()) == 1;
}

class OffscreenBrowserTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sound_ = new test_support::PrivateSoundServer("test_speakers", 44100);
    sound_->useInThisProcess();
  }
  static void TearDownTestSuite() {
    delete sound_;
    sound_ = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(sound_->ready()) << "pulseaudio did not start";
    char folder[] = "/tmp/morvext-browser-test-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    programFolder_ = folder;
    std::ofstream(programFolder_ + "/morvext.conf") << "http_port = " << server_.port() << "\n";
    setRedirectTo(solidPage("black"));
  }
  void TearDown() override {
    if (browser_) {
      browser_->signal(SIGTERM);
      browser_->waitForExit(std::chrono::seconds(10));
    }
    browser_.reset();
    std::filesystem::remove_all(programFolder_);
  }

  // The page the browser's home (the redirect page) shows.
  void setRedirectTo(const std::string& html) { server_.setPage("/webcontentredirect.html", html); }

  void startBrowser() {
    browser_ = std::make_unique<test_support::ChildProcess>(
        kBrowserProgram, std::vector<std::string>{}, programFolder_);
    ASSERT_TRUE(browser_->started());
    ASSERT_TRUE(eventually([&] { return browserWindowOf(browser_->pid()) != 0; },
                           std::chrono::seconds(40)))
        << "the browser window did not appear";
    window_ = browserWindowOf(browser_->pid());
  }

  void goHome() {
    ASSERT_TRUE(sendTo(window_, kShellPostMessage, platform::kMsgAppCommand, window_,
                       kBrowserHomeCommand));
  }

  void click(int x, int y) {
    const uint32_t where = (static_cast<uint32_t>(y) << 16) | static_cast<uint32_t>(x);
    sendTo(window_, kShellPostMessage, platform::kMsgMouseMove, 0, where);
    sendTo(window_, kShellPostMessage, platform::kMsgLeftButtonDown, 1, where);
    sendTo(window_, kShellPostMessage, platform::kMsgLeftButtonUp, 0, where);
  }

  bool pageShows(Rgb top, Rgb bottom) {
    return sinks_.waitForPicture(
        [&](const std::vector<uint8_t>& p) {
          return near(directPixel(p, 640, 100), top) && near(directPixel(p, 640, 620), bottom);
        },
        std::chrono::seconds(20));
  }

  static test_support::PrivateSoundServer* sound_;
  test_support::PageServer server_;
  test_support::FakeCaptureSinks sinks_;
  std::string programFolder_;
  std::unique_ptr<test_support::ChildProcess> browser_;
  platform::WindowHandle window_ = 0;
};

test_support::PrivateSoundServer* OffscreenBrowserTest::sound_ = nullptr;

TEST_F(OffscreenBrowserTest, HomeShowsTheRedirectPageAsDirectPicturesBottomRowFirst) {
  setRedirectTo(solidPage("#0000ff", "<div style='height:360px;background:#ff0000'></div>"));
  startBrowser();
  // The browser's answers to a show message and to codes it does not act on.
  EXPECT_TRUE(sendTo(window_, kShellPostMessage, platform::kMsgShowWindow, 1, 3));
  goHome();
  ASSERT_TRUE(pageShows({255, 0, 0}, {0, 0, 255})) << "the page's colours never arrived";
  EXPECT_GE(server_.requestsFor("/webcontentredirect.html"), 1);

  const std::vector<uint8_t> picture = sinks_.lastPicture();
  ASSERT_EQ(picture.size(), kDirectPictureMessageBytes);
  const auto header = decodeDirectPictureHeader(picture.data(), picture.size());
  ASSERT_TRUE(header);
  EXPECT_EQ(header->first, 0);
  EXPECT_EQ(header->second, 0);
  EXPECT_EQ(header->width, 1280u);
  EXPECT_EQ(header->height, 720u);
  // On the monotonic clock the main program compares with, in milliseconds.
  EXPECT_NEAR(header->timestamp, static_cast<double>(clockMs()), 2000.0);
  EXPECT_EQ(picture[kCaptureHeaderBytes + 3], 255) << "alpha";

  // A still page keeps arriving, slowly.
  const int64_t before = sinks_.pictureCount();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const int64_t still = sinks_.pictureCount() - before;
  EXPECT_GE(still, 2);
  EXPECT_LE(still, 12);
}

TEST_F(OffscreenBrowserTest, AnimatedPageArrivesAtItsOwnPaceUpToSixtyPicturesASecond) {
  setRedirectTo(solidPage("black",
                          "<div id=b style='width:1280px;height:720px'></div><script>let n=0;"
                          "function f(){n++;document.getElementById('b').style.background="
                          "n%2?'#101010':'#202020';requestAnimationFrame(f)}f()</script>"));
  startBrowser();
  goHome();
  ASSERT_TRUE(sinks_.waitForPicture([](const auto&) { return true; }, std::chrono::seconds(10)));
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const int64_t before = sinks_.pictureCount();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const double perSecond = static_cast<double>(sinks_.pictureCount() - before) / 2.0;
  EXPECT_GE(perSecond, 40.0);
  EXPECT_LE(perSecond, 62.0);
}

// Chromium draws each frame of a page that animates on every frame either at
// once or, once it fell behind, a whole period later for as long as the page
// animates; the page's sound is not held back. Either way the pictures carry
// the time the page made them, which the page writes into its top-left
// corner here (its wall clock in 0.1 ms, the low 24 bits as a colour).
TEST_F(OffscreenBrowserTest, AnimatedPagesPicturesCarryTheTimeThePageMadeThem) {
  setRedirectTo(solidPage(
      "black",
      "<canvas id=b width=1280 height=720></canvas><script>"
      "const g=document.getElementById('b').getContext('2d');let n=0;"
      "function f(){const v=Math.round((performance.timeOrigin+performance.now())*10)%16777216;"
      "g.fillStyle=n++%2?'#101010':'#202020';g.fillRect(0,0,1280,720);"
      "g.fillStyle='rgb('+(v>>16)+','+((v>>8)&255)+','+(v&255)+')';g.fillRect(0,0,16,16);"
      "requestAnimationFrame(f)}f()</script>"));
  startBrowser();
  goHome();
  ASSERT_TRUE(sinks_.waitForPicture([](const auto&) { return true; }, std::chrono::seconds(10)));
  const double wallMinusMonotonicMs = test_support::wallMinusMonotonicMs(preciseClockMs());
  // How long after the page made it each picture is stamped, ms.
  auto stampAfterMade = [&](const std::vector<uint8_t>& picture) -> std::optional<double> {
    const auto header = decodeDirectPictureHeader(picture.data(), picture.size());
    if (!header) return std::nullopt;
    const Rgb code = directPixel(picture, 8, 8);
    const auto made24 = static_cast<uint32_t>((code.r << 16) | (code.g << 8) | code.b);
    const double stampWall = (header->timestamp + wallMinusMonotonicMs) * 10;
    return (stampWall - test_support::unwrapCode(made24, stampWall)) / 10;
  };
  // The browser reads how late chromium draws over a few seconds, longer on
  // a loaded machine: the median of the last 30 pictures looked at must come
  // within drawing and capture time (a few ms; a frame held back a period
  // shows as 17 or more). Chromium falls behind, if it does, at the start.
  std::this_thread::sleep_for(std::chrono::seconds(4));
  std::vector<double> recent;
  double median = 1e9;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
  while (std::chrono::steady_clock::now() < deadline && !(median > -4.0 && median < 10.0)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(70));
    const auto after = stampAfterMade(sinks_.lastPicture());
    if (!after) continue;
    recent.push_back(*after);
    if (recent.size() > 30) recent.erase(recent.begin());
    if (recent.size() < 30) continue;
    std::vector<double> sorted = recent;
    std::sort(sorted.begin(), sorted.end());
    median = sorted[sorted.size() / 2];
  }
  EXPECT_GT(median, -4.0);
  EXPECT_LT(median, 10.0);
}

TEST_F(OffscreenBrowserTest, ClickReachesThePageAndItsPopUpOpensInTheSameView) {
  server_.setPage("/popup.html", solidPage("#00ff00"));
  setRedirectTo(solidPage(
      "#ffff00", "<button style='width:1280px;height:720px;border:0;background:#ffff00' "
                 "onclick=\"window.open('/popup.html')\">open</button>"));
  startBrowser();
  goHome();
  ASSERT_TRUE(pageShows({255, 255, 0}, {255, 255, 0}));
  click(640, 360);
  EXPECT_TRUE(pageShows({0, 255, 0}, {0, 255, 0})) << "the pop-up did not show in the view";
  EXPECT_GE(server_.requestsFor("/popup.html"), 1);
}

TEST_F(OffscreenBrowserTest, PageSoundArrivesWithoutAGestureAndTheSpeakersStayQuiet) {
  setRedirectTo(solidPage(
      "black", "<script>const c=new AudioContext();const o=c.createOscillator();"
               "o.frequency.value=440;const g=c.createGain();g.gain.value=0.5;"
               "o.connect(g);g.connect(c.destination);o.start();</script>"));
  startBrowser();
  goHome();

  std::string error;
  auto pulse = capture::PulseConnection::connect("test", &error);
  ASSERT_TRUE(pulse) << error;
  std::mutex mutex;
  int speakerPeak = 0;
  auto speakers = capture::MonitorRecorder::start(
      *pulse, "test_speakers.monitor", 44100, 441,
      [&](const int16_t* frames, int count, double) {
        std::lock_guard lock(mutex);
        for (int i = 0; i < 2 * count; ++i) speakerPeak = std::max(speakerPeak, std::abs(frames[i]));
      },
      &error);
  ASSERT_TRUE(speakers) << error;

  ASSERT_TRUE(eventually(
      [&] {
        for (const auto& block : sinks_.blocks()) {
          for (const int16_t sample : block.samples) {
            if (std::abs(sample) > 4000) return true;
          }
        }
        return false;
      },
      std::chrono::seconds(20)))
      << "no sound of the page arrived";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  speakers.reset();
  EXPECT_EQ(speakerPeak, 0) << "the page was heard on the PC's own speakers";

  const std::vector<test_support::ReceivedBlock> blocks = sinks_.blocks();
  ASSERT_GE(blocks.size(), 10u);
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const auto& block = blocks[i];
    EXPECT_EQ(block.header.version, 1);
    EXPECT_EQ(block.header.zero, 0);
    // The device rate of this sound server, which the main program accepts.
    EXPECT_EQ(block.header.rateCode, 44100u);
    EXPECT_EQ(block.header.kind, 0u);
    EXPECT_EQ(block.header.totalSize, block.messageBytes);
    EXPECT_EQ(block.messageBytes, 32u + 882u * 4u);
    // 20 ms blocks whose timestamps run on with their samples (stretched by
    // at most 2 % while they settle on the sound server's timing).
    if (i > 0) {
      EXPECT_NEAR(block.header.timestamp - blocks[i - 1].header.timestamp, 20.0, 0.4 + 1e-6);
    }
  }
  EXPECT_NEAR(blocks.back().header.timestamp, static_cast<double>(clockMs()), 2000.0);
}

TEST_F(OffscreenBrowserTest, CloseMessageEndsItAndLeavesNoDisplaySinkOrProfile) {
  // A home of the user's, whose own chromium folders the browser must not
  // touch (chromium keeps a crash database there unless told).
  test_support::TempDir home;
  const std::string realHome = std::getenv("HOME") ? std::getenv("HOME") : "";
  setenv("HOME", home.str().c_str(), 1);
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("XDG_CACHE_HOME");
  startBrowser();
  setenv("HOME", realHome.c_str(), 1);
  const int pid = browser_->pid();
  const std::set<int> helpers = childrenOf(pid);
  EXPECT_GE(helpers.size(), 2u) << "Xvfb and chromium";
  std::string error;
  auto pulse = capture::PulseConnection::connect("test", &error);
  ASSERT_TRUE(pulse) << error;
  const std::string sink = "morvext_browser_" + std::to_string(pid);
  EXPECT_TRUE(pulse->sink(sink));

  EXPECT_TRUE(sendTo(window_, kShellClose));
  EXPECT_EQ(browser_->waitForExit(std::chrono::seconds(15)), 0);
  for (const int helper : helpers) EXPECT_TRUE(processGone(helper)) << "pid " << helper;
  EXPECT_FALSE(pulse->sink(sink)) << "the sink module was left loaded";
  EXPECT_EQ(externalBrowserWindow(), 0u);
  const std::string profile = "morvext-browser-" + std::to_string(pid) + "-";
  for (const auto& entry : std::filesystem::directory_iterator("/tmp")) {
    EXPECT_NE(entry.path().filename().string().rfind(profile, 0), 0u)
        << "its profile folder was left: " << entry.path();
  }
  for (const char* folder : {".config/chromium", ".cache/chromium"}) {
    EXPECT_FALSE(std::filesystem::exists(home.path() / folder)) << "written into the user's " << folder;
  }
}

TEST_F(OffscreenBrowserTest, KilledBrowserTakesItsHelpersAlongAndItsSinkGoesAtTheNextStart) {
  startBrowser();
  const int pid = browser_->pid();
  const std::set<int> helpers = childrenOf(pid);
  browser_->signal(SIGKILL);
  browser_->waitForExit(std::chrono::seconds(5));
  for (const int helper : helpers) {
    EXPECT_TRUE(eventually([&] { return processGone(helper); }, std::chrono::seconds(10)))
        << "pid " << helper << " outlived the browser";
  }
  std::string error;
  auto pulse = capture::PulseConnection::connect("test", &error);
  ASSERT_TRUE(pulse) << error;
  const std::string oldSink = "morvext_browser_" + std::to_string(pid);
  EXPECT_TRUE(pulse->sink(oldSink)) << "a killed program cannot unload its sink";

  const std::string oldProfile = "morvext-browser-" + std::to_string(pid) + "-";
  startBrowser();
  EXPECT_FALSE(pulse->sink(oldSink)) << "the next start did not clear the orphaned sink";
  for (const auto& entry : std::filesystem::directory_iterator("/tmp")) {
    EXPECT_NE(entry.path().filename().string().rfind(oldProfile, 0), 0u)
        << "the next start did not clear the orphaned profile: " << entry.path();
  }
}

// The main program's status window, as the browser finds it.
class FakeStatusWindow {
 public:
  FakeStatusWindow()
      : window_(kBrowserStatusClass, kBrowserStatusTitle,
                [this](const platform::IncomingMessage& message) {
                  if (message.message == platform::kMsgCopyData &&
                      message.dwData == kPageKeptCrashingId && message.data.empty())
                    ++crashLoops_;
                  return platform::LResult{1};
                },
                platform::Dispatch::Listener) {}
  int crashLoops() const { return crashLoops_.load(); }

 private:
  std::atomic<int> crashLoops_{0};
  platform::MessageWindow window_;
};

// A page whose renderer dies each time it shows is loaded again twice; at
// the third crash the browser stops and tells the main program. Going home
// afterwards counts the next page's crashes from none.
TEST_F(OffscreenBrowserTest, APageThatKeepsCrashingIsNotLoadedAgainAfterTheThirdCrash) {
  FakeStatusWindow status;
  setRedirectTo(solidPage("#ff00ff"));
  startBrowser();
  goHome();
  const Rgb magenta{255, 0, 255};
  auto crashOnceShown = [&] {
    if (!pageShows(magenta, magenta)) return false;
    if (killRenderersOf(browser_->pid()) < 1) return false;
    // The page's picture goes (chromium shows its crashed-page picture).
    return sinks_.waitForPicture(
        [&](const auto& p) { return !near(directPixel(p, 640, 360), magenta); },
        std::chrono::seconds(20));
  };
  for (int crash = 1; crash <= 3; ++crash) ASSERT_TRUE(crashOnceShown()) << "crash " << crash;
  ASSERT_TRUE(eventually([&] { return status.crashLoops() == 1; }, std::chrono::seconds(10)))
      << "the main program was not told";
  const int loads = server_.requestsFor("/webcontentredirect.html");
  EXPECT_EQ(loads, 3) << "loaded once and again after the first two crashes";
  std::this_thread::sleep_for(std::chrono::seconds(3));
  EXPECT_EQ(server_.requestsFor("/webcontentredirect.html"), loads) << "loaded after the third";
  EXPECT_TRUE(browserWindowOf(browser_->pid()) != 0) << "the browser itself runs on";

  goHome();
  ASSERT_TRUE(crashOnceShown());
  EXPECT_TRUE(pageShows(magenta, magenta)) << "the first crash of a new page is reloaded";
  EXPECT_EQ(status.crashLoops(), 1);
}

TEST_F(OffscreenBrowserTest, WithoutASoundServerPicturesStillFlow) {
  setenv("PULSE_SERVER", "unix:/nonexistent/native", 1);
  setRedirectTo(solidPage("#ff00ff"));
  startBrowser();
  sound_->useInThisProcess();
  goHome();
  EXPECT_TRUE(pageShows({255, 0, 255}, {255, 0, 255}));
  EXPECT_TRUE(sinks_.blocks().empty());
}

}  // namespace
