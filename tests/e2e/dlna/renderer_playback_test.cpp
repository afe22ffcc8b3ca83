// The whole program against real renderers: Morvext, gmediarender and
// Rygel all run inside the network namespace that run_in_namespace.sh makes,
// driven the way the interface drives them, through the command API and
// "/devices.json".
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <set>
#include <thread>

#include "dlna/namespace_support.h"
#include "morvext_program.h"
#include "renderer_peers.h"
#include "stream_probe.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace e2e_dlna;
using namespace std::chrono_literals;
using ns_support::waitUntil;

constexpr const char* kGmediarenderUuid = "5a0e3c1e-0000-4000-8000-0000000e2e01";
constexpr const char* kGmediarenderName = "Living Room (e2e)";
constexpr const char* kGmediarenderLabel = "Living Room ";  // the name cut at "("
constexpr int kGmediarenderPort = 49494;
// A second gmediarender for the test that switches one off, so that the
// renderer the other tests share stays.
constexpr const char* kLeavingUuid = "5a0e3c1e-0000-4000-8000-0000000e2e02";
constexpr const char* kLeavingName = "Bedroom (e2e)";
constexpr const char* kLeavingLabel = "Bedroom ";
constexpr int kLeavingPort = 49495;
// A second gmediarender told to play the same output by the test itself
// (the command API names one renderer per output), as another control
// point in the house would.
constexpr const char* kSecondUuid = "5a0e3c1e-0000-4000-8000-0000000e2e03";
constexpr const char* kSecondName = "Kitchen (e2e)";
constexpr const char* kSecondLabel = "Kitchen ";
constexpr int kSecondPort = 49496;
constexpr std::array<int, 3> kFilmGreen{0x20, 0xC0, 0x30};
constexpr const char* kRygelTitle = "Rygel e2e";
constexpr const char* kStreamPath = "/0/MorvextLiveStream.mp4";

long millisecondsBetween(WallTime from, WallTime to) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count());
}

// The media server's port in the address a renderer was given; 0 when the
// address is not the live stream's.
int streamPortOf(const std::string& uri) {
  const std::string prefix = std::string("http://") + ns_support::kAddress + ":";
  if (uri.rfind(prefix, 0) != 0 || !uri.ends_with(kStreamPath)) return 0;
  const std::string port = uri.substr(prefix.size(), uri.size() - prefix.size() - std::strlen(kStreamPath));
  if (port.empty() || port.find_first_not_of("0123456789") != std::string::npos) return 0;
  return std::stoi(port);
}

// The test film is solid 0x20C030; the intro and the test card are not green.
bool showsTheFilm(const std::optional<std::array<int, 3>>& colour) {
  return colour && (*colour)[1] > 140 && (*colour)[0] < 100 && (*colour)[2] < 100;
}

std::string colourText(const std::optional<std::array<int, 3>>& colour) {
  if (!colour) return "no picture";
  return "rgb(" + std::to_string((*colour)[0]) + "," + std::to_string((*colour)[1]) + "," +
         std::to_string((*colour)[2]) + ")";
}


class RendererPlayback : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!ns_support::inTestNamespace()) return;
    root_ = new test_support::TempDir;
    const fs::path root = root_->path();
    fs::create_directories(root / "media");
    fs::create_directories(root / "morvext");
    fs::create_directories(root / "probe");
    film_ = (root / "media" / "green-film.ts").string();
    // Forty seconds of solid green with a 440 Hz tone, H.264 and AC-3 in
    // MPEG-TS: long enough that no launch reaches its end.
    runToEnd({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
              "color=c=0x20C030:s=1280x720:r=30:d=40", "-f", "lavfi", "-i", "sine=f=440:d=40",
              "-c:v", "libx264", "-preset", "ultrafast", "-g", "30", "-pix_fmt", "yuv420p", "-c:a",
              "ac3", "-f", "mpegts", film_},
             (root / "media" / "ffmpeg.out").string());
    morvext_ = new MorvextProgram(root / "morvext");
    gmediarender_ = startGmediarender(root, kGmediarenderName, kGmediarenderUuid,
                                      kGmediarenderPort, frames());
  }

  static void TearDownTestSuite() {
    if (!root_) return;
    gmediarender_.reset();
    rygel_.reset();
    // After all the renderers did, Morvext still quits cleanly.
    morvext_->process().signal(SIGTERM);
    const auto code = morvext_->process().waitForExit(20s);
    if (code != 0) ADD_FAILURE() << "Morvext did not end cleanly\n" << morvext_->logText();
    delete morvext_;
    morvext_ = nullptr;
    delete root_;
    root_ = nullptr;
  }

  void SetUp() override {
    // Started any other way it must not pass for checked (nor multicast on
    // the machine's own network: the suite's set-up started nothing then).
    if (!ns_support::inTestNamespace()) FAIL() << "run it through tests/run_in_namespace.sh";
    ASSERT_TRUE(fs::exists(film_)) << fileText((root_->path() / "media" / "ffmpeg.out").string());
    ASSERT_TRUE(morvext_->waitUntilInitialised()) << morvext_->logText();
    ASSERT_TRUE(morvext_->process().running()) << morvext_->logText();
  }

  // A test that failed half-way leaves nothing playing for the next one.
  void TearDown() override {
    if (HasFailure() && !launchedOn_.empty()) morvext_->command(stopText(launchedOn_));
  }

  static fs::path frames() { return root_->path() / "frames"; }
  static std::string probeFolder() { return (root_->path() / "probe").string(); }
  static std::string gmediarenderLog() {
    return fileText((root_->path() / "gmediarender.log").string());
  }

  static bool listed(const std::string& label, const std::string& id, bool playing) {
    return morvext_->devices().find(deviceEntry(label, id, playing)) != std::string::npos;
  }

  std::string diagnostics() const {
    return "devices.json: " + morvext_->devices() + "\nmorvext.log:\n" + morvext_->logText();
  }

  static inline test_support::TempDir* root_ = nullptr;
  static inline MorvextProgram* morvext_ = nullptr;
  static inline std::unique_ptr<PeerProcess> gmediarender_;
  static inline std::unique_ptr<PeerProcess> rygel_;
  static inline std::string film_;
  std::string launchedOn_;
};

TEST_F(RendererPlayback, RendererFoundOnTheNetworkIsListedInDevicesJson) {
  ASSERT_TRUE(waitUntil([] { return listed(kGmediarenderLabel, kGmediarenderUuid, false); }, 20))
      << diagnostics();
  const std::string document = morvext_->devices();
  EXPECT_EQ(document.rfind("{\"recordState\":\"disabled\",\"signedIn\":\"true\",", 0), 0u)
      << document;
  EXPECT_TRUE(document.ends_with("\"idx\" : \"" + std::string(kGmediarenderUuid) + "\"}]}"))
      << document;
  // Its own media server is not a renderer.
  EXPECT_EQ(document.find("Oskavel"), std::string::npos) << document;
}

TEST_F(RendererPlayback, LocalFilePlaysOnGmediarenderAndStopsOnCommand) {
  ASSERT_TRUE(waitUntil([] { return listed(kGmediarenderLabel, kGmediarenderUuid, false); }, 20))
      << diagnostics();
  const AvTransport transport = gmediarenderTransport(kGmediarenderPort);
  const std::size_t logFrom = gmediarenderLog().size();
  launchedOn_ = kGmediarenderUuid;
  const WallTime launched = std::chrono::system_clock::now();
  EXPECT_EQ(morvext_->command(launchText(film_, kGmediarenderUuid)), "OK");

  ASSERT_TRUE(waitUntil([&] { return transport.state() == "PLAYING"; }, 30)) << diagnostics();
  const std::string uri = transport.currentUri();
  const int streamPort = streamPortOf(uri);
  ASSERT_GT(streamPort, 0) << uri;
  std::set<int> rendererConnections;
  EXPECT_TRUE(waitUntil([&] {
    rendererConnections = clientPortsOf(gmediarender_->pid(), streamPort);
    return !rendererConnections.empty();
  }, 10));
  EXPECT_TRUE(listed(kGmediarenderLabel, kGmediarenderUuid, true)) << morvext_->devices();

  // It was told the address first, then to play.
  const std::string log = gmediarenderLog();
  const auto addressSet = gmediarenderLogTime(log, logFrom, "] AVTransportURI: " + uri);
  const auto played = gmediarenderLogTime(log, logFrom, "] TransportState: PLAYING");
  ASSERT_TRUE(addressSet && played) << log.substr(logFrom);
  EXPECT_LE(*addressSet, *played);

  // Its pictures are of the film: a late one is the film's green. Every JPEG
  // stands for two seconds of the stream; the intro starts when the TV reads
  // (at the latest after the 10 s start timeout) and lasts a few seconds.
  ASSERT_TRUE(waitUntil([] { return fs::exists(framePath(frames(), 10)); }, 40))
      << "pictures written: " << std::distance(fs::directory_iterator(frames()), {});
  const auto late = middleColour(framePath(frames(), 9), probeFolder());
  EXPECT_TRUE(showsTheFilm(late)) << colourText(late);

  std::optional<WallTime> firstFilmPicture;
  for (int index = 0; index <= 9 && !firstFilmPicture; ++index) {
    if (showsTheFilm(middleColour(framePath(frames(), index), probeFolder())))
      firstFilmPicture = modificationTime(framePath(frames(), index));
  }
  const auto firstPicture = modificationTime(framePath(frames(), 0));
  ASSERT_TRUE(firstPicture && firstFilmPicture);
  std::cout << "[ figures  ] gmediarender: launch command -> SetAVTransportURI "
            << millisecondsBetween(launched, *addressSet) << " ms, -> Play "
            << millisecondsBetween(launched, *played) << " ms, -> first decoded picture "
            << millisecondsBetween(launched, *firstPicture) << " ms, -> first picture of the film "
            << millisecondsBetween(launched, *firstFilmPicture)
            << " ms (one picture kept per 2 s of stream)" << std::endl;
  RecordProperty("launch_to_play_ms", std::to_string(millisecondsBetween(launched, *played)));
  RecordProperty("launch_to_first_picture_ms",
                 std::to_string(millisecondsBetween(launched, *firstPicture)));

  // The live stream as other clients see it, asked with curl while the
  // renderer plays: the answers' heads (what other readers get in their
  // bodies is the next test's).
  const CurlAnswer plain = curlRequest(uri, {}, probeFolder());
  EXPECT_EQ(plain.status, 200);
  EXPECT_EQ(plain.header("content-length"), "9999999999");
  EXPECT_EQ(plain.header("content-type"), "video/mpeg");
  EXPECT_EQ(plain.header("transfermode.dlna.org"), "Streaming");
  EXPECT_EQ(plain.header("contentfeatures.dlna.org"), "");
  EXPECT_FALSE(plain.header("date").empty());

  const CurlAnswer ranged = curlRequest(
      uri, {"-H", "Range: bytes=0-", "-H", "getcontentFeatures.dlna.org: 1"}, probeFolder());
  EXPECT_EQ(ranged.status, 206);
  EXPECT_EQ(ranged.header("content-range"), "bytes 0-9999999998/9999999999");
  EXPECT_EQ(ranged.header("contentfeatures.dlna.org"),
            "DLNA.ORG_PN=MPEG_PS_PAL;DLNA.ORG_OP=01;DLNA.ORG_CI=0;"
            "DLNA.ORG_FLAGS=01500000000000000000000000000000");

  const CurlAnswer seek =
      curlRequest(uri, {"-H", "TimeSeekRange.dlna.org: npt=10.0-"}, probeFolder());
  EXPECT_EQ(seek.status, 406);

  const CurlAnswer head = curlRequest(uri, {"-I"}, probeFolder());
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.header("content-length"), "9999999999");

  const CurlAnswer post = curlRequest(uri, {"-X", "POST", "--data", ""}, probeFolder());
  EXPECT_GE(post.status, 400);
  EXPECT_NE(post.header("content-type"), "video/mpeg");

  // The media server's content directory serves the shipped folder, which
  // is there and empty.
  const ns_support::HttpReply browse = ns_support::soapCall(
      streamPort, "/ContentDirectory/control", "urn:schemas-upnp-org:service:ContentDirectory:1",
      "Browse",
      "<ObjectID>0</ObjectID><BrowseFlag>BrowseDirectChildren</BrowseFlag><Filter>*</Filter>"
      "<StartingIndex>0</StartingIndex><RequestedCount>0</RequestedCount><SortCriteria>"
      "</SortCriteria>");
  EXPECT_EQ(browse.status, 200) << browse.body;
  EXPECT_EQ(xmlElement(browse.body, "TotalMatches"), "0") << browse.body;

  // "Stop on this TV": the renderer stops, its stream connection ends and
  // the list shows it idle again.
  EXPECT_EQ(morvext_->command(stopText(kGmediarenderUuid)), "OK");
  EXPECT_TRUE(waitUntil([&] { return transport.state() == "STOPPED"; }, 15)) << transport.state();
  EXPECT_TRUE(waitUntil([&] {
    return clientPortsOf(gmediarender_->pid(), streamPort).empty() &&
           !serverHoldsConnectionFrom(streamPort, rendererConnections);
  }, 15));
  EXPECT_TRUE(waitUntil([] { return listed(kGmediarenderLabel, kGmediarenderUuid, false); }, 10))
      << morvext_->devices();
  EXPECT_NE(morvext_->devices().find("\"dlnaState\":\"STOPPED\""), std::string::npos);
}

// How white the whitest part of the band where subtitles are drawn is (the
// lower fifth, the middle three quarters of its width, in cells of 20 x 18
// pixels of a 1280 x 720 picture): the least of red, green and blue of its
// brightest cell; -1 without a picture.
int subtitleBandWhiteness(const fs::path& picture, const fs::path& folder) {
  const fs::path cells = folder / "band.rgb";
  fs::remove(cells);
  runToEnd({"ffmpeg", "-v", "error", "-y", "-i", picture.string(), "-vf",
            "crop=iw*3/4:ih/5:iw/8:ih*4/5,scale=48:8", "-f", "rawvideo", "-pix_fmt", "rgb24",
            cells.string()},
           (folder / "band.out").string());
  const std::string bytes = fileText(cells.string());
  if (bytes.size() != 48 * 8 * 3) return -1;
  int whitest = 0;
  for (std::size_t i = 0; i + 2 < bytes.size(); i += 3) {
    const int least = std::min({static_cast<uint8_t>(bytes[i]), static_cast<uint8_t>(bytes[i + 1]),
                                static_cast<uint8_t>(bytes[i + 2])});
    whitest = std::max(whitest, least);
  }
  return whitest;
}

// A number field of the player object of "/renderers.json"; -1 when absent.
long long playerNumber(const std::string& document, const std::string& name) {
  const auto player = document.find("\"player\":{");
  if (player == std::string::npos) return -1;
  const auto at = document.find("\"" + name + "\":", player);
  if (at == std::string::npos) return -1;
  return std::atoll(document.c_str() + at + name.size() + 3);
}

// A film stopped in its middle continues there when started again, and a
// subtitle file beside it, once chosen, is drawn into what the TV shows.
TEST_F(RendererPlayback, AFilmContinuesWhereItStoppedAndAChosenSubtitleShowsOnTheTv) {
  ASSERT_TRUE(waitUntil([] { return listed(kGmediarenderLabel, kGmediarenderUuid, false); }, 20))
      << diagnostics();
  const fs::path folder = root_->path() / "media" / "subtitled";
  fs::create_directories(folder);
  const std::string film = (folder / "dark-film.mp4").string();
  runToEnd({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
            "color=c=0x202080:s=1280x720:r=30:d=90", "-f", "lavfi", "-i", "sine=f=440:d=90",
            "-c:v", "libx264", "-preset", "ultrafast", "-g", "30", "-pix_fmt", "yuv420p", "-c:a",
            "aac", film},
           (folder / "ffmpeg.out").string());
  ASSERT_TRUE(fs::exists(film)) << fileText((folder / "ffmpeg.out").string());
  {
    // A line every second, so that wherever the film stands one shows.
    std::ofstream lines(folder / "dark-film.en.srt");
    char cue[128];
    for (int second = 0; second < 90; ++second) {
      std::snprintf(cue, sizeof cue,
                    "%d\n00:%02d:%02d,000 --> 00:%02d:%02d,990\nWWWWWWWWWWWWWWWW\n\n", second + 1,
                    second / 60, second % 60, second / 60, second % 60);
      lines << cue;
    }
  }
  const AvTransport transport = gmediarenderTransport(kGmediarenderPort);
  const std::string positions =
      (root_->path() / "morvext" / "data" / "Morvext" / "resume_positions.txt").string();
  auto renderers = [] { return morvext_->get("/renderers.json"); };
  auto playingAt = [&](long long ms) {
    const std::string document = renderers();
    // The film, not the intro before it.
    return document.find("\"intro\":false") != std::string::npos &&
           document.find("\"state\":\"Playing\",\"kind\":\"Movie\"") != std::string::npos &&
           playerNumber(document, "timeMs") >= ms;
  };

  launchedOn_ = kGmediarenderUuid;
  ASSERT_EQ(morvext_->command(launchText(film, kGmediarenderUuid)), "OK");
  ASSERT_TRUE(waitUntil([&] { return transport.state() == "PLAYING"; }, 30)) << diagnostics();
  ASSERT_TRUE(waitUntil([&] { return playingAt(500); }, 40)) << renderers();
  EXPECT_EQ(playerNumber(renderers(), "resumedFromMs"), 0);
  EXPECT_EQ(morvext_->command("cmd=vlcSEEK&PL&ms=PL=40000"), "OK");
  ASSERT_TRUE(waitUntil([&] { return playingAt(40000); }, 15)) << renderers();
  EXPECT_EQ(morvext_->command(stopText(kGmediarenderUuid)), "OK");
  ASSERT_TRUE(waitUntil([&] { return transport.state() == "STOPPED"; }, 15)) << transport.state();
  const std::string kept = fileText(positions);
  const auto line = kept.find("\t" + film + "\n");
  ASSERT_NE(line, std::string::npos) << kept;
  // <saved at> TAB <position> TAB <volume> TAB <path>
  const std::size_t lineStart = kept.rfind('\n', line) + 1;
  const long long keptMs = std::atoll(kept.c_str() + kept.find('\t', lineStart) + 1);
  EXPECT_NEAR(static_cast<double>(keptMs), 40000.0, 3000.0) << kept;

  ASSERT_TRUE(waitUntil([] { return listed(kGmediarenderLabel, kGmediarenderUuid, false); }, 10));
  ASSERT_EQ(morvext_->command(launchText(film, kGmediarenderUuid)), "OK");
  ASSERT_TRUE(waitUntil([&] { return transport.state() == "PLAYING"; }, 30)) << diagnostics();
  ASSERT_TRUE(waitUntil([&] { return playingAt(1); }, 40)) << renderers();
  const std::string resumed = renderers();
  EXPECT_EQ(playerNumber(resumed, "resumedFromMs"), keptMs) << resumed;
  EXPECT_GE(playerNumber(resumed, "timeMs"), keptMs - 1000) << resumed;
  EXPECT_NE(resumed.find("\"subtitles\":[\"dark-film.en.srt\"],\"subtitle\":-1"),
            std::string::npos)
      << resumed;

  // No subtitle until one is chosen; then the TV shows it.
  const auto written = [] {
    return static_cast<int>(std::distance(fs::directory_iterator(frames()), {}));
  };
  std::optional<std::array<int, 3>> seen;
  ASSERT_TRUE(rendererShowsColour(frames(), probeFolder(), {0x20, 0x20, 0x80}, 40, &seen))
      << "the TV shows " << colourText(seen);
  const int before = subtitleBandWhiteness(framePath(frames(), written() - 2), probeFolder());
  EXPECT_GE(before, 0);
  EXPECT_LT(before, 70) << "a subtitle before one was chosen";
  EXPECT_EQ(morvext_->command("cmd=vlcTRACKS&PL&audio=PL=-1&PL&subtitle=PL=0"), "OK");
  const int from = written();
  int band = -1;
  EXPECT_TRUE(waitUntil([&] {
    const int last = written() - 2;
    if (last <= from) return false;
    band = subtitleBandWhiteness(framePath(frames(), last), probeFolder());
    // White letters over the dark film: their cells stand out clearly.
    return band > before + 40;
  }, 40)) << "subtitle band " << band << ", before " << before << "\n"
          << renderers();
  // The restart for the choice kept the place.
  EXPECT_GE(playerNumber(renderers(), "timeMs"), keptMs) << renderers();
  std::cout << "[ figures  ] whitest cell of the subtitle band before the choice " << before
            << ", after " << band << std::endl;

  EXPECT_EQ(morvext_->command(stopText(kGmediarenderUuid)), "OK");
  EXPECT_TRUE(waitUntil([&] { return transport.state() == "STOPPED"; }, 15)) << transport.state();
  EXPECT_TRUE(waitUntil([] { return listed(kGmediarenderLabel, kGmediarenderUuid, false); }, 10));
  launchedOn_.clear();
}

// Two renderers and a third reader on one output: each reads from its own
// place, so each gets a whole stream it decodes, and the first goes on
// undisturbed when the others join.
TEST_F(RendererPlayback, TwoGmediarendersAndAThirdReaderOfOneOutputEachGetAWholeStream) {
  const fs::path own = root_->path() / "kitchen";
  std::unique_ptr<PeerProcess> second =
      startGmediarender(own, kSecondName, kSecondUuid, kSecondPort, own / "frames");
  ASSERT_TRUE(waitUntil([] { return listed(kGmediarenderLabel, kGmediarenderUuid, false); }, 20))
      << diagnostics();
  ASSERT_TRUE(waitUntil([] { return listed(kSecondLabel, kSecondUuid, false); }, 30))
      << diagnostics();
  const AvTransport first = gmediarenderTransport(kGmediarenderPort);
  const AvTransport other = gmediarenderTransport(kSecondPort);
  launchedOn_ = kGmediarenderUuid;
  EXPECT_EQ(morvext_->command(launchText(film_, kGmediarenderUuid)), "OK");
  ASSERT_TRUE(waitUntil([&] { return first.state() == "PLAYING"; }, 30)) << diagnostics();
  const std::string uri = first.currentUri();
  const int streamPort = streamPortOf(uri);
  ASSERT_GT(streamPort, 0) << uri;
  std::optional<std::array<int, 3>> seen;
  ASSERT_TRUE(rendererShowsColour(frames(), probeFolder(), kFilmGreen, 30, &seen))
      << colourText(seen);

  other.call("SetAVTransportURI", "<CurrentURI>" + uri + "</CurrentURI><CurrentURIMetaData></CurrentURIMetaData>");
  other.call("Play", "<Speed>1</Speed>");
  EXPECT_TRUE(waitUntil([&] { return other.state() == "PLAYING"; }, 20))
      << fileText((own / "gmediarender.log").string());
  EXPECT_TRUE(waitUntil([&] { return !clientPortsOf(second->pid(), streamPort).empty(); }, 10));
  // Three seconds of the stream as a third reader decodes them.
  const std::string errors = (root_->path() / "probe" / "third-reader.txt").string();
  const auto decoded = runToEnd({"ffmpeg", "-v", "error", "-t", "3", "-i", uri, "-f", "null", "-"},
                                errors, std::chrono::seconds(30));
  EXPECT_EQ(decoded, std::optional<int>(0));
  EXPECT_EQ(fileText(errors), "");

  // Both renderers show the film in pictures made after everyone joined.
  EXPECT_TRUE(rendererShowsColour(own / "frames", probeFolder(), kFilmGreen, 20, &seen))
      << "the second renderer: " << colourText(seen);
  EXPECT_TRUE(rendererShowsColour(frames(), probeFolder(), kFilmGreen, 20, &seen))
      << "the first renderer: " << colourText(seen);
  EXPECT_EQ(first.state(), "PLAYING");
  EXPECT_EQ(other.state(), "PLAYING");

  EXPECT_EQ(morvext_->command(stopText(kGmediarenderUuid)), "OK");
  EXPECT_TRUE(waitUntil([&] { return first.state() == "STOPPED"; }, 15)) << first.state();
  // The output's end reaches the second renderer's connection too.
  EXPECT_TRUE(waitUntil([&] { return clientPortsOf(second->pid(), streamPort).empty(); }, 15));
  other.call("Stop");
  EXPECT_TRUE(second->stop(std::chrono::seconds(20)));
}

TEST_F(RendererPlayback, RygelPlaybinRendererPlaysTheSameStream) {
  rygel_ = startRygel(root_->path(), kRygelTitle);
  std::string id;
  ASSERT_TRUE(waitUntil([&] {
    id = morvext_->idleDeviceIdOf(kRygelTitle);
    return !id.empty();
  }, 30)) << fileText((root_->path() / "rygel.out").string()) << diagnostics();

  const AvTransport transport = rygelTransport();
  launchedOn_ = id;
  const auto launched = std::chrono::system_clock::now();
  EXPECT_EQ(morvext_->command(launchText(film_, id)), "OK");
  ASSERT_TRUE(waitUntil([&] { return transport.state() == "PLAYING"; }, 30))
      << transport.state() << "\n" << fileText((root_->path() / "rygel.out").string())
      << diagnostics();
  const auto playing = std::chrono::system_clock::now();
  const std::string uri = transport.currentUri();
  const int streamPort = streamPortOf(uri);
  ASSERT_GT(streamPort, 0) << uri;
  EXPECT_TRUE(waitUntil([&] { return !clientPortsOf(rygel_->pid(), streamPort).empty(); }, 10));
  EXPECT_TRUE(listed(kRygelTitle, id, true)) << morvext_->devices();
  std::cout << "[ figures  ] Rygel: launch command -> PLAYING seen "
            << millisecondsBetween(launched, playing) << " ms (polled every 50 ms)" << std::endl;

  // It keeps decoding: its position moves on while it stays PLAYING.
  const std::string position = transport.relativeTime();
  EXPECT_TRUE(waitUntil([&] { return transport.relativeTime() != position; }, 10)) << position;
  EXPECT_EQ(transport.state(), "PLAYING");

  EXPECT_EQ(morvext_->command(stopText(id)), "OK");
  EXPECT_TRUE(waitUntil([&] { return transport.state() == "STOPPED"; }, 15)) << transport.state();
  EXPECT_TRUE(waitUntil([&] { return listed(kRygelTitle, id, false); }, 10)) << morvext_->devices();
  rygel_->stop();
}

TEST_F(RendererPlayback, RendererGoneMidStreamIsDroppedAndALaterLaunchOnItPlaysNothing) {
  const fs::path own = root_->path() / "leaving";
  std::unique_ptr<PeerProcess> leaving =
      startGmediarender(own, kLeavingName, kLeavingUuid, kLeavingPort, own / "frames");
  ASSERT_TRUE(waitUntil([] { return listed(kLeavingLabel, kLeavingUuid, false); }, 20))
      << diagnostics();
  const AvTransport transport = gmediarenderTransport(kLeavingPort);
  launchedOn_ = kLeavingUuid;
  EXPECT_EQ(morvext_->command(launchText(film_, kLeavingUuid)), "OK");
  ASSERT_TRUE(waitUntil([&] { return transport.state() == "PLAYING"; }, 30)) << diagnostics();
  const int streamPort = streamPortOf(transport.currentUri());
  ASSERT_GT(streamPort, 0);
  std::set<int> rendererConnections;
  ASSERT_TRUE(waitUntil([&] {
    rendererConnections = clientPortsOf(leaving->pid(), streamPort);
    return !rendererConnections.empty();
  }, 10));

  // Switched off mid-stream: it says goodbye and its connection drops.
  // gmediarender stops its playback before it says goodbye, which took over
  // a second on a loaded machine; killed before that, it would leave without
  // a word and stay listed until its announcement expires.
  ASSERT_TRUE(leaving->stop(std::chrono::seconds(20))) << "gmediarender did not end on SIGTERM";
  const std::optional<int> exitCode = leaving->waitForExit(std::chrono::milliseconds(0));
  EXPECT_TRUE(waitUntil([] {
    return morvext_->devices().find(kLeavingUuid) == std::string::npos;
  }, 20)) << "gmediarender's exit code: " << (exitCode ? std::to_string(*exitCode) : "none (a signal)")
          << "\n" << fileText((own / "gmediarender.out").string()) << "\n" << diagnostics();
  EXPECT_TRUE(morvext_->process().running());
  // Morvext lets go of the connection the renderer left behind.
  EXPECT_TRUE(waitUntil([&] {
    return !serverHoldsConnectionFrom(streamPort, rendererConnections);
  }, 10));

  // A launch on it afterwards names no renderer: it is refused, nothing is
  // played and the program goes on.
  const std::size_t logFrom = morvext_->logText().size();
  EXPECT_EQ(morvext_->command(launchText(film_, kLeavingUuid)), "500");
  std::this_thread::sleep_for(2s);
  EXPECT_TRUE(morvext_->process().running());
  const std::string document = morvext_->devices();
  EXPECT_EQ(document.rfind("{\"recordState\":", 0), 0u) << document;
  EXPECT_EQ(document.find(kLeavingUuid), std::string::npos) << document;
  // The renderer the other tests share is still there.
  EXPECT_NE(document.find(kGmediarenderUuid), std::string::npos) << document;
  EXPECT_EQ(document.find("devicesPlaying"), std::string::npos) << document;
  EXPECT_EQ(morvext_->logText().find("Creating Didl for device", logFrom), std::string::npos)
      << morvext_->logText().substr(logFrom);
}

}  // namespace
