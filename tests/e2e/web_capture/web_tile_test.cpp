// Web tiles through the whole program: Morvext (which starts the off-screen
// browser), a real gmediarender and a private sound server, inside the
// network namespace that run_in_namespace.sh makes; the pages are served by
// the test.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <optional>

#include "desktop_support.h"
#include "dlna/namespace_support.h"
#include "e2e/dlna/morvext_program.h"
#include "e2e/dlna/renderer_peers.h"
#include "page_server.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace e2e_dlna;
using namespace std::chrono_literals;
using ns_support::waitUntil;

constexpr const char* kRendererUuid = "5a0e3c1e-0000-4000-8000-0000000e2e10";
constexpr const char* kRendererName = "Web Room (e2e)";
constexpr const char* kRendererLabel = "Web Room ";
constexpr int kRendererPort = 49510;

std::string webLaunchText(const std::string& address, const std::string& device) {
  return "cmd=play&PL&playcmd=PL=CHROME&PL&playexe=PL=Remote&PL&playparams=PL=" + address +
         "&PL&playname=PL=Test page&PL&playwintitle=PL= &PL&playaudio=PL= &PL&playvideo=PL= "
         "&PL&playon=PL=" + device;
}

std::string colouredPage(const std::string& colour) {
  return "<!DOCTYPE html><html><body style='margin:0;background:" + colour +
         "'><script>const c=new AudioContext();const o=c.createOscillator();"
         "o.connect(c.destination);o.start();</script></body></html>";
}

// The pid of the program's child named NAME, 0 when there is none.
int childNamed(int parent, const std::string& name) {
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line((std::istreambuf_iterator<char>(stat)), {});
    const auto open = line.find('(');
    const auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    int ppid = 0;
    char state = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) != 2) continue;
    if (ppid == parent && state != 'Z' && line.substr(open + 1, close - open - 1) == name)
      return std::stoi(pid);
  }
  return 0;
}

class WebTile : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!ns_support::inTestNamespace()) return;
    root_ = new test_support::TempDir;
    sound_ = new test_support::PrivateSoundServer("living_room_speakers", 48000);
    setenv("PULSE_SERVER", ("unix:" + sound_->folder() + "/pulse/native").c_str(), 1);
    pages_ = new test_support::PageServer();
    fs::create_directories(root_->path() / "morvext");
    morvext_ = new MorvextProgram(root_->path() / "morvext");
    renderer_ = startGmediarender(root_->path(), kRendererName, kRendererUuid, kRendererPort,
                                  frames());
  }
  static void TearDownTestSuite() {
    if (!root_ || !morvext_) return;
    renderer_.reset();
    const int browser = childNamed(morvext_->process().pid(), "chrome");
    morvext_->process().signal(SIGTERM);
    const auto code = morvext_->process().waitForExit(20s);
    if (code != 0) ADD_FAILURE() << "Morvext did not end cleanly\n" << morvext_->logText();
    if (browser > 0) {
      EXPECT_TRUE(waitUntil([&] { return !fs::exists("/proc/" + std::to_string(browser)); }, 10))
          << "the off-screen browser outlived Morvext";
    }
    delete morvext_;
    delete pages_;
    delete sound_;
    delete root_;
    root_ = nullptr;
  }
  void SetUp() override {
    if (!ns_support::inTestNamespace()) GTEST_SKIP() << "needs the namespace of run_in_namespace.sh";
    ASSERT_TRUE(sound_->ready());
    ASSERT_TRUE(morvext_->waitUntilInitialised()) << morvext_->logText();
    ASSERT_TRUE(waitUntil([] { return morvext_->devices().find(deviceEntry(kRendererLabel, kRendererUuid, false)) != std::string::npos ||
                                      morvext_->devices().find(deviceEntry(kRendererLabel, kRendererUuid, true)) != std::string::npos; }, 30))
        << morvext_->devices();
  }

  static fs::path frames() { return root_->path() / "frames"; }
  static bool rendererShows(std::array<int, 3> colour, int seconds,
                            std::optional<std::array<int, 3>>* seen) {
    return rendererShowsColour(frames(), root_->path(), colour, seconds, seen);
  }

  static inline test_support::TempDir* root_ = nullptr;
  static inline test_support::PrivateSoundServer* sound_ = nullptr;
  static inline test_support::PageServer* pages_ = nullptr;
  static inline MorvextProgram* morvext_ = nullptr;
  static inline std::unique_ptr<PeerProcess> renderer_;
};

TEST_F(WebTile, WebTilePlaysOnTheRendererThenAnotherReplacesIt) {
  pages_->setPage("/blue.html", colouredPage("#2040e0"));
  pages_->setPage("/orange.html", colouredPage("#f08020"));
  const AvTransport transport = gmediarenderTransport(kRendererPort);
  EXPECT_EQ(morvext_->command(webLaunchText(pages_->address("/blue.html"), kRendererUuid)), "OK");
  ASSERT_TRUE(waitUntil([&] { return transport.state() == "PLAYING"; }, 40)) << morvext_->logText();
  std::optional<std::array<int, 3>> seen;
  EXPECT_TRUE(rendererShows({0x20, 0x40, 0xe0}, 60, &seen)) << "last picture " << colourText(seen);
  EXPECT_GE(pages_->requestsFor("/blue.html"), 1);

  // Past the short wait window of the last switch, a second web tile.
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(morvext_->command(webLaunchText(pages_->address("/orange.html"), kRendererUuid)), "OK");
  EXPECT_TRUE(rendererShows({0xf0, 0x80, 0x20}, 60, &seen)) << "last picture " << colourText(seen);
}

TEST_F(WebTile, KilledBrowserLeavesMorvextRunningAndTheNextWebTileStartsItAgain) {
  const int browser = childNamed(morvext_->process().pid(), "chrome");
  ASSERT_GT(browser, 0) << "the off-screen browser is not Morvext's child";
  kill(browser, SIGKILL);
  std::this_thread::sleep_for(2s);
  ASSERT_TRUE(morvext_->process().running());
  pages_->setPage("/green.html", colouredPage("#20c040"));
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(morvext_->command(webLaunchText(pages_->address("/green.html"), kRendererUuid)), "OK");
  std::optional<std::array<int, 3>> seen;
  EXPECT_TRUE(rendererShows({0x20, 0xc0, 0x40}, 60, &seen)) << "last picture " << colourText(seen)
                                                           << "\n" << morvext_->logText();
  EXPECT_NE(morvext_->logText().find("The off-screen browser is not running; starting it again"),
            std::string::npos);
  EXPECT_GT(childNamed(morvext_->process().pid(), "chrome"), 0);
}

}  // namespace
