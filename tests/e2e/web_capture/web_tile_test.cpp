// Web tiles through the whole program: Morvext (which starts the off-screen
// browser), a real gmediarender and a private sound server, inside the
// network namespace that run_in_namespace.sh makes; the pages (and the
// vendor site's idle page) are served by the test. The cases follow one
// another on the same running program.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>

#include "desktop_support.h"
#include "dlna/namespace_support.h"
#include "e2e/dlna/morvext_program.h"
#include "e2e/dlna/renderer_peers.h"
#include "flash_beep_page.h"
#include "jpeg_picture.h"
#include "page_server.h"
#include "stream_analysis.h"
#include "test_support.h"
#include "ws_client.h"

namespace {

namespace fs = std::filesystem;
using namespace e2e_dlna;
using namespace std::chrono_literals;
using ns_support::waitUntil;
using Colour = std::array<int, 3>;

constexpr const char* kRendererUuid = "5a0e3c1e-0000-4000-8000-0000000e2e10";
constexpr const char* kRendererName = "Web Room (e2e)";
constexpr int kRendererPort = 49510;

constexpr Colour kBlue = {0x20, 0x40, 0xe0};
constexpr Colour kGreen = {0x20, 0xc0, 0x40};
constexpr Colour kIdleBrown = {0x80, 0x60, 0x20};
constexpr Colour kFilmRed = {0xd0, 0x20, 0x20};
constexpr Colour kBlack = {0, 0, 0};

std::string colouredPage(const std::string& colour) {
  return "<!DOCTYPE html><html><body style='margin:0;background:" + colour +
         "'><script>const c=new AudioContext();const o=c.createOscillator();"
         "o.connect(c.destination);o.start();</script></body></html>";
}

// Blue, with a yellow button away from the middle that turns the page green.
const char* kButtonPage =
    "<!DOCTYPE html><html><body style='margin:0;background:#2040e0'>"
    "<button style='position:absolute;left:100px;top:100px;width:300px;height:200px;border:0;"
    "background:#f0e020' onclick=\"document.body.style.background='#20c040';this.remove()\">"
    "press</button></body></html>";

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

// The web source's picture stream ("justImage" answered with a JPEG).
class PictureStream {
 public:
  PictureStream(int port, const std::string& token)
      : client_(port, "morvext-imagestream-protocol", tokenHandshake(token)) {}
  bool connect() { return client_.connect(); }
  // The next picture; none when it did not come or does not decode.
  std::optional<websocket_test::Picture> next() {
    // The server throws the first byte of a request away.
    if (!client_.send("xjustImage") || !client_.waitForMessages(client_.messages().size() + 1)) {
      return std::nullopt;
    }
    return websocket_test::decodeJpeg(client_.messages().back());
  }
  // Whether a picture shows COLOUR in its middle within LIMIT; the last seen.
  bool shows(Colour colour, std::chrono::seconds limit, std::optional<Colour>* seen) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      const auto picture = next();
      if (picture && picture->width > 0) {
        const websocket_test::Rgb middle = picture->at(picture->width / 2, picture->height / 2);
        *seen = Colour{middle.r, middle.g, middle.b};
        if (nearColour(*seen, colour)) return true;
      }
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

 private:
  WsClient client_;
};

class WebTile : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!ns_support::inTestNamespace()) return;
    root_ = new test_support::TempDir;
    sound_ = new test_support::PrivateSoundServer("living_room_speakers", 48000);
    setenv("PULSE_SERVER", ("unix:" + sound_->folder() + "/pulse/native").c_str(), 1);
    pages_ = new test_support::PageServer();
    pages_->setPage("/button.html", kButtonPage);
    pages_->setPage("/flash.html", test_support::kFlashBeepPage);
    pages_->setPage("/ui.html", "<!DOCTYPE html><html><body style='background:#806020'>"
                                "</body></html>");
    fs::create_directories(root_->path() / "morvext");
    fs::create_directories(root_->path() / "media");
    // Forty seconds of solid red with a tone, as a local file tile plays it.
    film_ = (root_->path() / "media" / "red-film.ts").string();
    runToEnd({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
              "color=c=0xD02020:s=1280x720:r=30:d=40", "-f", "lavfi", "-i", "sine=f=440:d=40",
              "-c:v", "libx264", "-preset", "ultrafast", "-g", "30", "-pix_fmt", "yuv420p", "-c:a",
              "ac3", "-f", "mpegts", film_},
             (root_->path() / "media" / "ffmpeg.out").string());
    // The vendor site, whose "/ui.html" is the idle page, is the test's.
    morvext_ = new MorvextProgram(
        root_->path() / "morvext", {}, MORVEXT_PROGRAM_DIR,
        "vendor_site = http://127.0.0.1:" + std::to_string(pages_->port()) + "\n");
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
    ASSERT_TRUE(fs::exists(film_)) << fileText((root_->path() / "media" / "ffmpeg.out").string());
    ASSERT_TRUE(morvext_->waitUntilInitialised()) << morvext_->logText();
    ASSERT_TRUE(waitUntil([] { return morvext_->devices().find(kRendererUuid) != std::string::npos; },
                          30))
        << morvext_->devices();
    // Past the short wait window of the last switch.
    std::this_thread::sleep_for(1500ms);
  }

  static fs::path frames() { return root_->path() / "frames"; }
  // Whether a picture the renderer decodes from now on shows COLOUR.
  static bool rendererShows(Colour colour, int seconds, std::optional<Colour>* seen) {
    return rendererShowsColour(frames(), root_->path(), colour, seconds, seen);
  }
  static std::string launchWebTile(const std::string& path) {
    return morvext_->command(webLaunchText(pages_->address(path), kRendererUuid));
  }

  static inline test_support::TempDir* root_ = nullptr;
  static inline test_support::PrivateSoundServer* sound_ = nullptr;
  static inline test_support::PageServer* pages_ = nullptr;
  static inline MorvextProgram* morvext_ = nullptr;
  static inline std::unique_ptr<PeerProcess> renderer_;
  static inline std::string film_;
};

TEST_F(WebTile, PlaysOnTheRendererAndInThePictureStreamAndAClickThroughTheBrowserControlChangesIt) {
  const AvTransport transport = gmediarenderTransport(kRendererPort);
  EXPECT_EQ(launchWebTile("/button.html"), "OK");
  ASSERT_TRUE(waitUntil([&] { return transport.state() == "PLAYING"; }, 40)) << morvext_->logText();
  std::optional<Colour> seen;
  EXPECT_TRUE(rendererShows(kBlue, 60, &seen)) << "last picture " << colourText(seen);
  EXPECT_GE(pages_->requestsFor("/button.html"), 1);

  PictureStream pictures(morvext_->websocketPort(), morvext_->accessToken());
  ASSERT_TRUE(pictures.connect());
  ASSERT_TRUE(pictures.shows(kBlue, 20s, &seen)) << "last picture " << colourText(seen);
  const auto picture = pictures.next();
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->width, 1280);
  EXPECT_EQ(picture->height, 720);
  const websocket_test::Rgb button = picture->at(150, 130);
  EXPECT_TRUE(websocket_test::near(button, {0xf0, 0xe0, 0x20}))
      << "the button: " << button.r << "," << button.g << "," << button.b;

  // Over the button (away from its label): a move, a press and a release, as
  // the interface sends them from its "Now on TV" picture.
  WsClient control(morvext_->websocketPort(), "morvext-browsercontrol-protocol",
                   tokenHandshake(morvext_->accessToken()));
  ASSERT_TRUE(control.connect());
  for (const char* message : {"xmouse:150,130,0", "xmouse:150,130,1", "xmouse:150,130,0"}) {
    ASSERT_TRUE(control.send(message)) << message;
  }
  EXPECT_TRUE(pictures.shows(kGreen, 20s, &seen)) << "last picture " << colourText(seen);
  EXPECT_TRUE(rendererShows(kGreen, 30, &seen)) << "last picture " << colourText(seen);
}

TEST_F(WebTile, ASecondWebTileReplacesTheFirstAndARecordingHoldsItsSoundInStepWithItsFlashes) {
  EXPECT_EQ(launchWebTile("/flash.html"), "OK");
  PictureStream pictures(morvext_->websocketPort(), morvext_->accessToken());
  ASSERT_TRUE(pictures.connect());
  std::optional<Colour> seen;
  // Black between its flashes, where the first page was green.
  ASSERT_TRUE(pictures.shows(kBlack, 20s, &seen)) << "last picture " << colourText(seen);
  std::this_thread::sleep_for(2s);

  const fs::path recording = morvext_->record(8s);
  ASSERT_FALSE(recording.empty()) << morvext_->logText();
  const DecodedStream stream = decodeStream(recording.string(), nullptr);
  ASSERT_TRUE(stream.opened) << recording;
  const std::vector<SyncOffset> offsets = lipSyncOffsets(stream);
  ASSERT_GE(offsets.size(), 5u) << flashTimes(stream).size() << " flashes, "
                                << beepTimes(stream).size() << " beeps";
  for (const SyncOffset& sync : offsets) {
    std::printf("flash at %6.3f s: sound %+6.1f ms\n", sync.flash, sync.offset * 1000.0);
    // The beep of a flash, loud, and quiet before the next, where the
    // recording's sound still goes on (a flash just before the recording
    // stopped keeps only its beep's start). Over its first pictures the
    // recording's sound settles onto their time line, and may move by up to
    // three frame periods as silence: a flash in its first tenth of a second
    // can lose its beep's start.
    const double soundEnd =
        stream.soundStart + static_cast<double>(stream.left.size()) / stream.sampleRate;
    if (sync.flash >= stream.soundStart + 0.1 && sync.flash + 0.08 <= soundEnd)
      EXPECT_GT(soundLevel(stream, sync.flash + 0.02, sync.flash + 0.08), 0.2) << sync.flash;
    if (sync.flash + 0.8 <= soundEnd)
      EXPECT_LT(soundLevel(stream, sync.flash + 0.3, sync.flash + 0.8), 0.02) << sync.flash;
    // In step: the browser's own frame latency is up to about 50 ms, the sound
    // ring lets up to 136 ms of drift stand.
    EXPECT_LE(std::fabs(sync.offset), 0.1) << "flash at " << sync.flash << " s";
  }
}

TEST_F(WebTile, ALocalFileAfterAWebTilePlaysAndTheBrowserShowsTheIdlePageMeanwhile) {
  const int idleRequests = pages_->requestsFor("/ui.html");
  EXPECT_EQ(morvext_->command(launchText(film_, kRendererUuid)), "OK");
  std::optional<Colour> seen;
  EXPECT_TRUE(rendererShows(kFilmRed, 60, &seen)) << "last picture " << colourText(seen);
  EXPECT_GT(pages_->requestsFor("/ui.html"), idleRequests) << "the idle page was not loaded";
  PictureStream pictures(morvext_->websocketPort(), morvext_->accessToken());
  ASSERT_TRUE(pictures.connect());
  EXPECT_TRUE(pictures.shows(kIdleBrown, 20s, &seen)) << "last picture " << colourText(seen);
}

TEST_F(WebTile, KilledBrowserLeavesMorvextRunningAndTheNextWebTileStartsItAgain) {
  const int browser = childNamed(morvext_->process().pid(), "chrome");
  ASSERT_GT(browser, 0) << "the off-screen browser is not Morvext's child";
  kill(browser, SIGKILL);
  std::this_thread::sleep_for(2s);
  ASSERT_TRUE(morvext_->process().running());
  pages_->setPage("/green.html", colouredPage("#20c040"));
  EXPECT_EQ(launchWebTile("/green.html"), "OK");
  std::optional<Colour> seen;
  EXPECT_TRUE(rendererShows(kGreen, 60, &seen)) << "last picture " << colourText(seen) << "\n"
                                                << morvext_->logText();
  EXPECT_NE(morvext_->logText().find("The off-screen browser is not running; starting it again"),
            std::string::npos);
  EXPECT_GT(childNamed(morvext_->process().pid(), "chrome"), 0);
}

}  // namespace
