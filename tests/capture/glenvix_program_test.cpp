// Glenvix as Morvext runs it, with Debian's chromium as the user's browser
// (a fresh home for its profile), a private Xvfb as the desktop, a private
// sound server as the PC's sound, and stand-ins for Morvext's sinks and the
// interface shell. Run inside a network namespace of its own.
#include <gtest/gtest.h>
// After gtest: Xlib defines None, a name gtest uses.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <signal.h>

#include <cmath>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>

#include "capture/glenvix/titled_window_watch.h"
#include "capture/glenvix_fixture.h"
#include "capture/private_display.h"
#include "capture/pulse_audio.h"
#include "capture/x11_connection.h"
#include "core/shell_message.h"
#include "core/window_commands.h"
#include "desktop_support.h"
#include "e2e/dlna/peer_process.h"
#include "page_server.h"
#include "process_support.h"
#include "platform/clock.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2e_dlna::PeerProcess;
using test_support::eventually;
using test_support::processGone;

constexpr const char* kTestBrowserFlags =
    "--disable-background-networking --disable-component-update --disable-sync --disable-quic "
    "--no-first-run --password-store=basic --autoplay-policy=no-user-gesture-required";

std::string solidPage(const std::string& colour, const std::string& body = "") {
  return "<!DOCTYPE html><html><head><title>Test page</title></head><body style='margin:0;"
         "background:" + colour + ";overflow:hidden'>" + body + "</body></html>";
}

const std::string kTonePage = solidPage(
    "#2040c0", "<script>const c=new AudioContext();const o=c.createOscillator();"
               "o.frequency.value=440;const g=c.createGain();g.gain.value=0.5;"
               "o.connect(g);g.connect(c.destination);o.start();</script>");

// Every process below PID, by /proc.
std::set<int> descendantsOf(int pid) {
  std::map<int, std::vector<int>> children;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // Processes end while they are looked at.
    const std::string text = test_support::readWholeFile(entry.path() / "stat");
    const std::size_t close = text.rfind(')');
    char state = 0;
    int parent = 0;
    if (close != std::string::npos &&
        std::sscanf(text.c_str() + close + 1, " %c %d", &state, &parent) == 2 && state != 'Z')
      children[parent].push_back(std::stoi(name));
  }
  std::set<int> found;
  std::vector<int> open = {pid};
  while (!open.empty()) {
    const int next = open.back();
    open.pop_back();
    for (const int child : children[next])
      if (found.insert(child).second) open.push_back(child);
  }
  return found;
}

std::vector<std::string> commandLineOf(int pid) {
  std::istringstream in(test_support::readWholeFile("/proc/" + std::to_string(pid) + "/cmdline"));
  std::vector<std::string> args;
  for (std::string arg; std::getline(in, arg, '\0');) args.push_back(arg);
  return args;
}

// The Zembrot below PID, as its command line.
std::vector<std::string> zembrotOf(int pid) {
  for (const int child : descendantsOf(pid)) {
    const auto args = commandLineOf(child);
    if (!args.empty() && args[0].ends_with("/Zembrot")) return args;
  }
  return {};
}

class GlenvixProgram : public ::testing::Test {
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
    std::string error;
    display_ = PrivateDisplay::start(1920, 1080, &error);
    ASSERT_TRUE(display_) << error;
    x_ = capture::X11Connection::open(display_->name());
    ASSERT_TRUE(x_);
    pulse_ = capture::PulseConnection::connect("glenvix-test", &error);
    ASSERT_TRUE(pulse_) << error;
    glenvix_test::makeProgramFolder(root_.path() / "program", pages_.port());
    fs::create_directories(root_.path() / "home");
    pages_.setPage("/chromeLandingPageNew.php", glenvix_test::landingPage());
    pages_.setPage("/page.html", kTonePage);
  }

  void TearDown() override {
    for (auto& run : runs_) run->stop(5s);
    runs_.clear();
    // Nothing of a run may stay: the test's own ends are checked in the tests.
    if (browserPid_ > 0) kill(browserPid_, SIGKILL);
  }

  std::string pageAddress(const std::string& path = "/page.html") const { return pages_.address(path); }

  PeerProcess& startGlenvix(const std::vector<std::string>& args, bool withDisplay = true,
                            const e2e_dlna::Environment& extra = {}) {
    std::vector<std::string> argv = {(root_.path() / "program" / "Glenvix").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    const fs::path home = root_.path() / "home";
    e2e_dlna::Environment environment{{"HOME", home.string()},
                                       {"XDG_CONFIG_HOME", (home / "config").string()},
                                       {"XDG_CACHE_HOME", (home / "cache").string()},
                                       {"TMPDIR", home.string()},
                                       {"DISPLAY", withDisplay ? display_->name() : ""},
                                       {"WAYLAND_DISPLAY", ""},
                                       {"DBUS_SESSION_BUS_ADDRESS", ""},
                                       {"MORVEXT_TEST_BROWSER_FLAGS", kTestBrowserFlags}};
    for (const auto& [name, value] : extra) environment[name] = value;
    const std::string output =
        (root_.path() / ("glenvix-" + std::to_string(runs_.size()) + ".out")).string();
    runs_.push_back(std::make_unique<PeerProcess>(argv, output, environment));
    return *runs_.back();
  }

  std::string outputs() const {
    std::string text;
    for (std::size_t i = 0; i < runs_.size(); ++i) {
      text += "--- run " + std::to_string(i) + ":\n" +
              test_support::readWholeFile((root_.path() / ("glenvix-" + std::to_string(i) + ".out")).string());
    }
    return text;
  }

  // Waits for the ready message and the first picture of a run.
  bool waitUntilCapturing() {
    return eventually([&] { return !morvext_.readyMessages().empty() && morvext_.externalPictureCount() > 0; },
                      40s);
  }

  // The browser window, as the first-tick 2025 to the interface shell names it.
  capture::XWindowId browserWindow() {
    for (const auto& message : morvext_.shellMessages())
      if (message.message == 2025 && message.lParam == 1) return message.wParam;
    return 0;
  }

  bool relaySinkOf(int pid) { return pulse_->sink("morvext_glenvix_" + std::to_string(pid)).has_value(); }

  // "Glenvix" without an address, as Morvext stops it.
  std::optional<int> stopGlenvix() { return startGlenvix({}).waitForExit(30s); }

  static test_support::PrivateSoundServer* sound_;
  test_support::TempDir root_;
  test_support::PageServer pages_;
  glenvix_test::FakeMorvext morvext_;
  std::unique_ptr<PrivateDisplay> display_;
  std::unique_ptr<capture::X11Connection> x_;
  std::unique_ptr<capture::PulseConnection> pulse_;
  std::vector<std::unique_ptr<PeerProcess>> runs_;
  int browserPid_ = 0;
};

test_support::PrivateSoundServer* GlenvixProgram::sound_ = nullptr;

TEST_F(GlenvixProgram, ShowsThePageAndSendsItsPicturesAndSoundUntilStopped) {
  // An address with characters that must survive the start page intact.
  const std::string address = pageAddress("/page.html?a=1&b='2'");
  PeerProcess& glenvix = startGlenvix({address, "@4@2"});
  ASSERT_TRUE(waitUntilCapturing()) << outputs();

  // The ready message: the address as 16-bit characters, cut to as many
  // bytes as it has characters.
  const auto ready = morvext_.readyMessages();
  ASSERT_EQ(ready.size(), 1u);
  EXPECT_EQ(ready[0], buildReadyMessage(address));
  // The browser writes the quotes of the query as %27.
  EXPECT_TRUE(eventually([&] { return pages_.requestsFor("/page.html?a=1&b=%272%27") > 0; }, 10s))
      << pages_.requestedTargets();
  EXPECT_EQ(zembrotOf(glenvix.pid()).size(), 4u);
  const auto zembrot = zembrotOf(glenvix.pid());
  ASSERT_EQ(zembrot.size(), 4u);
  EXPECT_EQ(zembrot[2], "40");
  EXPECT_EQ(zembrot[3], "2");

  // The page's colour, 1280 x 719 and the header row: the most Morvext takes.
  ASSERT_TRUE(eventually([&] {
    const auto p = glenvix_test::externalPixel(morvext_.lastExternalPicture(), 640, 360);
    return std::abs(p.r - 0x20) < 12 && std::abs(p.g - 0x40) < 12 && std::abs(p.b - 0xc0) < 12;
  }, 20s)) << outputs();
  const auto picture = morvext_.lastExternalPicture();
  const auto header = decodeExternalPictureHeader(picture.data(), picture.size());
  ASSERT_TRUE(header);
  EXPECT_EQ(header->width, 1280);
  EXPECT_EQ(header->height, 720);
  EXPECT_EQ(picture.size(), 3840u * 720u);
  EXPECT_NEAR(static_cast<double>(header->presentationTimeMs), static_cast<double>(clockMs()), 2000.0);

  // The interface shell was told once, on the first tick, with the window.
  ASSERT_TRUE(eventually([&] { return browserWindow() != 0; }, 5s));
  const capture::XWindowId window = browserWindow();
  EXPECT_TRUE(x_->exists(window));
  browserPid_ = static_cast<int>(x_->windowProcessId(window));

  // The page's tone reaches Morvext as kind-3 blocks; the PC's own speakers
  // stay silent meanwhile.
  glenvix_test::LoudestSample speakers(*pulse_, "test_speakers", 44100);
  ASSERT_TRUE(speakers.recording()) << speakers.error();
  ASSERT_TRUE(eventually([&] {
    for (const auto& block : morvext_.blocks())
      for (const int16_t sample : block.samples)
        if (std::abs(sample) > 4000) return true;
    return false;
  }, 20s)) << "no sound of the page arrived\n" << outputs();
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(speakers.stop(), 0) << "the page was heard on the PC's own speakers";
  EXPECT_TRUE(relaySinkOf(glenvix.pid()));

  const auto blocks = morvext_.blocks();
  ASSERT_GE(blocks.size(), 5u);
  int continuous = 0;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const auto& block = blocks[i];
    EXPECT_EQ(block.header.version, 1);
    EXPECT_EQ(block.header.zero, 0);
    EXPECT_EQ(block.header.kind, 3u);
    EXPECT_EQ(block.header.rateCode, 44100u);
    EXPECT_EQ(block.header.totalSize, block.messageBytes);
    // Full blocks: the next 10 ms packet would not have fitted.
    EXPECT_LE(block.messageBytes, 23520u);
    EXPECT_GT(block.messageBytes + 441u * 4u, 23520u);
    if (i > 0) {
      // Microseconds that run on with the samples (set again at most
      // while the sound starts), never overlapping.
      const double framesBefore = static_cast<double>(blocks[i - 1].samples.size() / 2);
      const double step = block.header.timestamp - blocks[i - 1].header.timestamp;
      EXPECT_GT(step, framesBefore * 1e6 / 44100.0 - 40000.0) << i;
      if (std::fabs(step - framesBefore * 1e6 / 44100.0) < 1.0) ++continuous;
    }
    // Stamped with when the PC played it: before it arrived, by about its
    // length (less when its first packet came a little late, as on a busy
    // machine: its stamp then leans on that packet's arrival).
    const double early = block.arrivedMs - block.header.timestamp / 1000.0;
    EXPECT_GT(early, 130.0 - 20.0) << i;
    EXPECT_LT(early, 130.0 + 60.0) << i;
  }
  // The time line starts again after a packet came over 40 ms late, which a
  // machine busy with other work causes now and then; most steps run on.
  EXPECT_GE(3 * continuous, 2 * (static_cast<int>(blocks.size()) - 1)) << blocks.size();
  EXPECT_NEAR(blocks.back().header.timestamp / 1000.0, static_cast<double>(clockMs()), 2000.0);

  // Stopped as Morvext stops it: the browser window closes, everything ends
  // and the PC's sound is its own again.
  const std::set<int> helpers = descendantsOf(glenvix.pid());
  EXPECT_EQ(stopGlenvix(), 0);
  EXPECT_EQ(glenvix.waitForExit(5s), 0) << outputs();
  EXPECT_FALSE(x_->exists(window));
  for (const int helper : helpers)
    EXPECT_TRUE(eventually([&] { return processGone(helper); }, 10s)) << commandLineOf(helper)[0];
  EXPECT_FALSE(relaySinkOf(glenvix.pid()));
  EXPECT_EQ(platform::findWindow("MORVEXTCHROMECONTROL"), 0u);
}

TEST_F(GlenvixProgram, SecondStartClosesTheFirstAndStartsAnewWithItsOwnSuffix) {
  PeerProcess& first = startGlenvix({pageAddress()});
  ASSERT_TRUE(waitUntilCapturing()) << outputs();
  ASSERT_TRUE(eventually([&] { return browserWindow() != 0; }, 5s));
  const capture::XWindowId firstWindow = browserWindow();
  const auto defaults = zembrotOf(first.pid());
  ASSERT_EQ(defaults.size(), 4u);
  EXPECT_EQ(defaults[2], "60");
  EXPECT_EQ(defaults[3], "0");

  morvext_.clearExternal();
  pages_.setPage("/second.html", solidPage("#c02020"));
  // The second character of the suffix may be anything.
  PeerProcess& second = startGlenvix({pageAddress("/second.html"), "@6x1"});
  EXPECT_EQ(first.waitForExit(20s), 0) << outputs();
  EXPECT_FALSE(x_->exists(firstWindow)) << "the first browser window stayed";
  ASSERT_TRUE(waitUntilCapturing()) << outputs();
  ASSERT_EQ(morvext_.readyMessages().size(), 1u);
  EXPECT_EQ(morvext_.readyMessages()[0], buildReadyMessage(pageAddress("/second.html")));
  const auto zembrot = zembrotOf(second.pid());
  ASSERT_EQ(zembrot.size(), 4u);
  EXPECT_EQ(zembrot[2], "60");
  EXPECT_EQ(zembrot[3], "1");
  EXPECT_TRUE(second.running());
  EXPECT_EQ(stopGlenvix(), 0);
  EXPECT_EQ(second.waitForExit(10s), 0) << outputs();
}

TEST_F(GlenvixProgram, BrowserWindowClosedByTheUserEndsGlenvixWithinATick) {
  PeerProcess& glenvix = startGlenvix({pageAddress()});
  ASSERT_TRUE(waitUntilCapturing()) << outputs();
  ASSERT_TRUE(eventually([&] { return browserWindow() != 0; }, 5s));
  const auto relaySink = "morvext_glenvix_" + std::to_string(glenvix.pid());

  // Minimised (the window manager marks it iconic): the interface shell is
  // asked to bring it back.
  Display* d = x_->display();
  const Atom wmState = XInternAtom(d, "WM_STATE", False);
  const long iconic[2] = {3, 0};
  XChangeProperty(d, browserWindow(), wmState, wmState, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(iconic), 2);
  XSync(d, False);
  EXPECT_TRUE(eventually([&] {
    for (const auto& m : morvext_.shellMessages())
      if (m.message == 2025 && m.lParam == 0 && m.wParam == browserWindow()) return true;
    return false;
  }, 5s)) << outputs();

  // The close button.
  requestWindowClose(*x_, browserWindow());
  const auto closed = std::chrono::steady_clock::now();
  EXPECT_EQ(glenvix.waitForExit(15s), 0) << outputs();
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - closed);
  std::cout << "[ figures  ] browser window closed -> Glenvix ended: " << took.count() << " ms\n";
  EXPECT_LT(took, 6s);
  EXPECT_FALSE(pulse_->sink(relaySink));
}

// A search field filling the top of the page, far taller than the window;
// what is typed, searched for and how far it scrolled come back as requests.
const char* kSearchPage =
    "<!DOCTYPE html><html><head><meta charset='utf-8'></head>"
    "<body style='margin:0;height:6000px'>"
    "<input id='q' style='position:absolute;left:0;top:0;width:1280px;height:400px'><script>"
    "const q=document.getElementById('q');const say=(p,v)=>fetch(p+'?v='+encodeURIComponent(v));"
    "q.addEventListener('keydown',e=>{if(e.key==='Enter')say('/searched',q.value)});"
    "say('/loaded',1);"
    "let t=0;addEventListener('scroll',()=>{clearTimeout(t);t=setTimeout(()=>"
    "say('/scrolled',scrollY>0?'down':'top'),150)});"
    "</script></body></html>";

// Input as Morvext's browser-control channel hands it on.
bool sendPageInput(uint32_t message, uint32_t wParam, uint32_t lParam) {
  const platform::WindowHandle control = platform::findWindow(kOwnBrowserControlWindow);
  const auto bytes = ShellCopyDataMessage{kShellPostMessage, static_cast<int32_t>(message), wParam,
                                          lParam, 0}
                         .encode();
  const auto answer = platform::sendCopyData(control, 0, kShellMessageId, bytes.data(), bytes.size());
  return answer && *answer == 1;
}

bool sendPageText(const std::string& text) {
  const platform::WindowHandle control = platform::findWindow(kOwnBrowserControlWindow);
  const auto answer = platform::sendCopyData(control, 0, kBrowserTextId, text.data(), text.size());
  return answer && *answer == 1;
}

// On its own display nobody else has the mouse: a click, typed text (with
// characters the keyboard has no key for), Enter and the wheel reach the
// page. On a desktop the same input is left to the person at the PC.
TEST_F(GlenvixProgram, OnItsOwnDisplayTheTabletsInputReachesThePage) {
  pages_.setPage("/search.html", kSearchPage);
  PeerProcess& glenvix = startGlenvix({pageAddress("/search.html")}, false);
  ASSERT_TRUE(waitUntilCapturing()) << outputs();
  ASSERT_TRUE(eventually([&] { return pages_.requestsFor("/loaded?v=1") > 0; }, 40s))
      << pages_.requestedTargets() << outputs();
  const uint32_t field = 300u << 16 | 640u;
  ASSERT_TRUE(sendPageInput(platform::kMsgLeftButtonDown, 1, field)) << outputs();
  ASSERT_TRUE(sendPageInput(platform::kMsgLeftButtonUp, 0, field));
  ASSERT_TRUE(sendPageText("Grüße, Zoë ☃"));
  ASSERT_TRUE(sendPageInput(kMsgKeyDown, 0, pageKeyByName("Enter")->code));
  EXPECT_TRUE(eventually([&] {
    return pages_.requestsFor("/searched?v=Gr%C3%BC%C3%9Fe%2C%20Zo%C3%AB%20%E2%98%83") > 0;
  }, 20s)) << pages_.requestedTargets() << outputs();
  ASSERT_TRUE(sendPageInput(kMsgMouseWheel, packWheelDistances(0, 600), 600u << 16 | 640u));
  EXPECT_TRUE(eventually([&] { return pages_.requestsFor("/scrolled?v=down") > 0; }, 20s));
  EXPECT_EQ(stopGlenvix(), 0);
  EXPECT_EQ(glenvix.waitForExit(10s), 0) << outputs();

  PeerProcess& onDesktop = startGlenvix({pageAddress("/search.html")}, true);
  ASSERT_TRUE(eventually([&] { return morvext_.readyMessages().size() >= 2; }, 40s)) << outputs();
  EXPECT_FALSE(sendPageInput(platform::kMsgLeftButtonDown, 1, field));
  EXPECT_FALSE(sendPageText("x"));
  EXPECT_EQ(stopGlenvix(), 0);
  EXPECT_EQ(onDesktop.waitForExit(10s), 0) << outputs();
}

TEST_F(GlenvixProgram, WithoutADisplayItRunsTheBrowserOnOneOfItsOwn) {
  PeerProcess& glenvix = startGlenvix({pageAddress()}, false);
  ASSERT_TRUE(waitUntilCapturing()) << outputs();
  std::set<int> xvfb;
  for (const int child : descendantsOf(glenvix.pid())) {
    const auto args = commandLineOf(child);
    if (!args.empty() && args[0] == "Xvfb") xvfb.insert(child);
  }
  EXPECT_EQ(xvfb.size(), 1u);
  // Killed outright: its display goes with it, and its guard puts the PC's
  // sound back.
  ASSERT_TRUE(eventually([&] { return relaySinkOf(glenvix.pid()); }, 10s)) << outputs();
  glenvix.signal(SIGKILL);
  glenvix.waitForExit(5s);
  for (const int pid : xvfb) EXPECT_TRUE(eventually([&] { return processGone(pid); }, 10s));
  EXPECT_TRUE(eventually([&] { return !relaySinkOf(glenvix.pid()); }, 5s));
  EXPECT_EQ(stopGlenvix(), 0);
}

TEST_F(GlenvixProgram, WithoutASoundServerThePicturesGoOn) {
  PeerProcess& glenvix =
      startGlenvix({pageAddress()}, true, {{"PULSE_SERVER", "unix:" + root_.str() + "/no-server"}});
  ASSERT_TRUE(waitUntilCapturing()) << outputs();
  const int64_t before = morvext_.externalPictureCount();
  std::this_thread::sleep_for(2s);
  EXPECT_GT(morvext_.externalPictureCount(), before);
  EXPECT_TRUE(morvext_.blocks().empty());
  EXPECT_TRUE(glenvix.running());
  EXPECT_EQ(stopGlenvix(), 0);
  EXPECT_EQ(glenvix.waitForExit(10s), 0) << outputs();
}

TEST_F(GlenvixProgram, AnInstanceThatWillNotCloseMakesTheNewOneEndWithMinusOne) {
  int closes = 0;
  platform::MessageWindow stuck("MORVEXTCHROMECONTROL", "MORVEXTCHROMECONTROL",
                                [&](const platform::IncomingMessage& m) {
                                  if (m.message == platform::kMsgClose) ++closes;
                                  return platform::LResult{1};
                                },
                                platform::Dispatch::Listener);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(startGlenvix({}).waitForExit(30s), 255);
  EXPECT_GE(std::chrono::steady_clock::now() - started, 9s);
  EXPECT_EQ(closes, 10);
}

}  // namespace
