#include "media/media_sources.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vlc/vlc.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>
#include <vector>

#include "control/engine.h"
#include "control/switcher.h"
#include "core/failure_observer.h"
#include "media/canvas.h"
#include "media/audio_sync_ring.h"
#include "media/frame_store.h"
#include "media/resume_positions.h"
#include "media/video_probe.h"
#include "canvas_pixels.h"
#include "media_fixtures.h"
#include "platform/clock.h"
#include "process_support.h"
#include "test_support.h"

namespace {

// The sources of the test program, built once for it and kept to its end:
// the switcher draws from them.
MediaSources& media() {
  static MediaSources* sources = new MediaSources(logOnlyFailureObserver());
  return *sources;
}

// The channel fetch of output 1 of an engine of the test program's own.
Engine& testEngine() {
  static Engine engine(logOnlyFailureObserver());
  return engine;
}
Switcher& testSwitcher() {
  static Switcher switcher(testEngine(), media());
  return switcher;
}
bool fetchChannelFrame(int output, uint8_t* canvas, int64_t tMs, int32_t& lastW, int32_t& lastH) {
  return testSwitcher().drawFrame(testEngine().output(output), canvas, tMs, lastW, lastH);
}

std::atomic<int> g_endReports{0};

Player& player(int index = 0) { return media().player(index); }
FrameStore& frames() { return media().frameStore(); }

bool waitFor(const std::function<bool()>& condition, int seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    // The player's controls and starts run on this thread's service step.
    media().serviceTick();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return condition();
}

// The newest published picture of a player's SOURCE.
FrameSlot* newestPlayerPicture(int source = SOURCE_PLAYER) {
  FrameSlot* best = nullptr;
  for (int i = 0; i < kSlotsPerSource; ++i) {
    FrameSlot& slot = frames().frameSlot(source, i);
    if (slot.ready.load() && slot.locked.load() == kSlotFree &&
        (best == nullptr || slot.pts.load() > best->pts.load()))
      best = &slot;
  }
  return best;
}

using canvas_pixels::Rgb;

// Draws pictures through the channel fetch until one lands on the canvas.
bool drawSomePicture(std::vector<uint8_t>& canvas) {
  int32_t lastW = 0, lastH = 0;
  for (int64_t t = 0; t < 4000; t += 8) {
    if (fetchChannelFrame(1, canvas.data(), t, lastW, lastH) && lastW > 0) return true;
  }
  return false;
}

Rgb canvasRgb(const std::vector<uint8_t>& canvas, int x, int rowFromTop) {
  return canvas_pixels::rgbAt(canvas, x, rowFromTop);
}

// The top-left pixel of a slot's I420 picture in RGB.
// The colour at (X, Y) of a slot's I420 picture.
Rgb slotPixel(const FrameSlot& slot, int x, int y) {
  const int width = slot.width.load();
  const size_t luma = static_cast<size_t>(width) * static_cast<size_t>(slot.height.load());
  const size_t chroma = i420Bytes(width, slot.height.load()) - luma;
  const size_t at = static_cast<size_t>(y / 2) * static_cast<size_t>((width + 1) / 2) +
                    static_cast<size_t>(x / 2);
  return canvas_pixels::rgbOf({slot.buffer[static_cast<size_t>(y) * width + x],
                               slot.buffer[luma + at], slot.buffer[luma + chroma / 2 + at]});
}

Rgb firstPixel(const FrameSlot& slot) { return slotPixel(slot, 0, 0); }

bool isRed(Rgb c) { return c.r > 200 && c.g < 40 && c.b < 40; }
bool isBlack(Rgb c) { return c.r < 8 && c.g < 8 && c.b < 8; }

class PlayerSourceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    player().setEndedHandler([] { g_endReports.fetch_add(1); });
  }
  static void TearDownTestSuite() {
    for (int index = 0; index < MediaSources::kPlayerCount; ++index) {
      player(index).stop();
      player(index).setEndedHandler(nullptr);
    }
  }
  void SetUp() override {
    testEngine().output(1).setChannel(CHANNEL_PLAYER);
    player().sound().setSoundKind(CHANNEL_PLAYER);
    g_endReports.store(0);
    frames().resetSource(SOURCE_PLAYER);
    player().sound().reset();
  }
  void TearDown() override { player().stop(); }

  void play(const std::string& path, const std::string& location) {
    player().setMedia(path, location, "Movie");
    player().requestStart();
    media().serviceTick();
  }

  test_support::TempDir dir;
};

struct ClipCase {
  const char* name;
  int width, height;
  int pictureW, pictureH;                           // as the player must deliver it
  std::vector<std::pair<int, int>> redAt, blackAt;  // canvas x, row from the top
};

// A pure red clip must arrive in the store at the letterboxed size, be drawn
// red on the canvas (which is blue, green, red), with black borders, and its
// end must be reported.
TEST_F(PlayerSourceTest, RedClipsPlayIntoTheStoreAndOntoTheCanvasLetterboxed) {
  const std::vector<ClipCase> cases = {
      {"4:3", 320, 240, 960, 720, {{640, 360}, {161, 5}, {1118, 714}}, {{100, 360}, {1200, 360}}},
      // libVLC makes the 535 rows asked for an even 534.
      {"2.39:1", 956, 400, 1280, 534, {{640, 360}, {5, 93}, {1274, 625}}, {{640, 40}, {640, 690}}},
  };
  for (const ClipCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    std::string clip =
        makeColourClip(dir.str(), std::string("red") + c.name[0], "red", c.width, c.height, 2.0);
    ASSERT_FALSE(clip.empty());
    play(clip, "Local");
    ASSERT_TRUE(waitFor([] { return g_endReports.load() > 0; }, 20)) << "end not reported";
    EXPECT_EQ(g_endReports.load(), 1);
    EXPECT_TRUE(player().ended());
    EXPECT_GT(frames().sourceFirstPts(SOURCE_PLAYER), 0);
    EXPECT_GT(player().sound().writeTotalNow(), 44100 * 4);  // about 2 s of sound

    FrameSlot* picture = newestPlayerPicture();
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->width.load(), c.pictureW);
    EXPECT_EQ(picture->height.load(), c.pictureH);
    // libVLC delivers I420 here.
    EXPECT_TRUE(isRed(firstPixel(*picture)));

    // The whole clip is still in the store: the channel draws it by time.
    std::vector<uint8_t> canvas(kCanvasBytes);
    clearCanvas(canvas.data());
    ASSERT_TRUE(drawSomePicture(canvas));
    for (auto [x, row] : c.redAt) EXPECT_TRUE(isRed(canvasRgb(canvas, x, row))) << x << "," << row;
    for (auto [x, row] : c.blackAt)
      EXPECT_TRUE(isBlack(canvasRgb(canvas, x, row))) << x << "," << row;
    player().stop();
  }
}

TEST_F(PlayerSourceTest, TheGeneratedIntroClipPlaysToItsEnd) {
  play(std::string(MORVEXT_PROGRAM_DIR) + "/" + kIntroClipPath, "Local");
  ASSERT_TRUE(waitFor([] { return g_endReports.load() > 0; }, 20)) << "end not reported";
  FrameSlot* picture = newestPlayerPicture();
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->width.load(), 1280);
  EXPECT_EQ(picture->height.load(), 720);
  EXPECT_GT(player().sound().writeTotalNow(), 0);
}

// Serves one file over HTTP on 127.0.0.1 until destroyed.
class OneFileServer {
 public:
  // RANGES: the server answers byte ranges, as a server of films does, so
  // that the media can be wound; without, it reads as a live stream.
  explicit OneFileServer(const std::string& path, std::string contentType = "video/mp2t",
                         bool ranges = false)
      : contentType_(std::move(contentType)), ranges_(ranges) {
    std::ifstream in(path, std::ios::binary);
    body_.assign(std::istreambuf_iterator<char>(in), {});
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    listen(listener_, 8);
    thread_ = std::thread([this] { serve(); });
  }
  ~OneFileServer() {
    stopping_.store(true);
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    thread_.join();
  }
  int port() const { return port_; }

 private:
  void serve() {
    while (!stopping_.load()) {
      int client = accept(listener_, nullptr, nullptr);
      if (client < 0) return;
      char request[4096];
      const ssize_t got = recv(client, request, sizeof request - 1, 0);
      const std::string text(request, got > 0 ? static_cast<size_t>(got) : 0);
      size_t from = 0;
      const size_t range = text.find("Range: bytes=");
      if (ranges_ && range != std::string::npos)
        from = std::min<size_t>(std::strtoull(text.c_str() + range + 13, nullptr, 10), body_.size());
      std::string head =
          std::string(ranges_ && range != std::string::npos ? "HTTP/1.1 206 Partial Content\r\n"
                                                             : "HTTP/1.1 200 OK\r\n") +
          "Content-Type: " + contentType_ + "\r\nContent-Length: " +
          std::to_string(body_.size() - from) + "\r\n";
      if (ranges_) {
        head += "Accept-Ranges: bytes\r\n";
        if (range != std::string::npos)
          head += "Content-Range: bytes " + std::to_string(from) + "-" +
                  std::to_string(body_.size() - 1) + "/" + std::to_string(body_.size()) + "\r\n";
      }
      head += "Connection: close\r\n\r\n";
      send(client, head.data(), head.size(), MSG_NOSIGNAL);
      send(client, body_.data() + from, body_.size() - from, MSG_NOSIGNAL);
      close(client);
    }
  }
  std::string contentType_;
  const bool ranges_;
  std::vector<char> body_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

TEST_F(PlayerSourceTest, ARemoteAddressPlaysThroughTheNetworkVariantAndReportsItsEnd) {
  std::string clip = makeColourClip(dir.str(), "remote", "red", 320, 240, 2.0, "ts");
  ASSERT_FALSE(clip.empty());
  OneFileServer server(clip);
  play("http://127.0.0.1:" + std::to_string(server.port()) + "/remote.ts", "Remote");
  EXPECT_FALSE(player().mediaIsLocal());
  ASSERT_TRUE(waitFor([] { return g_endReports.load() > 0; }, 30)) << "end not reported";
  FrameSlot* picture = newestPlayerPicture();
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->width.load(), 1280);
  EXPECT_EQ(picture->height.load(), 720);
  EXPECT_TRUE(isRed(firstPixel(*picture)));
}

// An address of sound alone tells that it has no video track only as it
// plays: its pictures start with its first sound all the same, as the card,
// and show its cover art once that is read beside the player.
TEST_F(PlayerSourceTest, AnAddressOfSoundAlonePlaysWithACardThenItsCover) {
  const std::string cover = makeStill(dir.str(), "cover", "red", 300, 300, "jpg");
  const std::string song = makeSong(dir.str(), "radio", "mp3", 3.0, 440, {"Radio", "", ""}, cover);
  ASSERT_FALSE(song.empty());
  OneFileServer server(song, "audio/mpeg");
  play("http://127.0.0.1:" + std::to_string(server.port()) + "/radio.mp3", "Remote");
  ASSERT_TRUE(waitFor([] { return g_endReports.load() > 0; }, 30)) << "end not reported";
  EXPECT_GT(player().sound().writeTotalNow(), 44100 * 8);
  EXPECT_GE(frames().deliveredPictureCount(SOURCE_PLAYER), 3000000 / kFramePeriodUs - 6);
  FrameSlot* picture = newestPlayerPicture();
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->width.load(), kCanvasWidth);
  const Rgb middle = slotPixel(*picture, 640, 360);
  EXPECT_TRUE(isRed(middle)) << middle.r << "," << middle.g << "," << middle.b;
}

TEST_F(PlayerSourceTest, ControlsPauseResumeAndStopWithoutReportingAnEnd) {
  EXPECT_EQ(player().stateText(), "Stopped");
  EXPECT_EQ(player(1).mediaKindText(), "None");
  std::string clip = makeColourClip(dir.str(), "long", "blue", 320, 240, 20.0);
  ASSERT_FALSE(clip.empty());
  play(clip, "Local");
  EXPECT_EQ(player().mediaKindText(), "Movie");
  ASSERT_TRUE(waitFor([] { return player().stateText() == "Playing"; }, 10));
  player().requestControl(CONTROL_PAUSE);
  ASSERT_TRUE(waitFor([] { return player().stateText() == "Paused"; }, 10));
  player().requestControl(CONTROL_PLAY);
  ASSERT_TRUE(waitFor([] { return player().stateText() == "Playing"; }, 10));
  player().requestControl(CONTROL_STOP);
  media().serviceTick();
  EXPECT_EQ(player().stateText(), "Stopped");
  EXPECT_TRUE(player().ended());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(g_endReports.load(), 0);
}

// Plays the channel fetch as the frame clock would, from playout time 1 ms
// to UNTILMS.
void playOut(int64_t untilMs) {
  static std::vector<uint8_t> canvas(kCanvasBytes);
  int32_t lastW = 0, lastH = 0;
  for (int64_t t = 1; t <= untilMs; t += 8) fetchChannelFrame(1, canvas.data(), t, lastW, lastH);
}

// libVLC reports the end when it has decoded everything, about a second
// before the last picture is due on screen: the report waits for playout.
TEST_F(PlayerSourceTest, TheEndIsReportedOncePlayoutHasPassedTheLastPictureAndSound) {
  std::string clip = makeColourClip(dir.str(), "short", "red", 320, 240, 1.5);
  ASSERT_FALSE(clip.empty());
  play(clip, "Local");
  ASSERT_TRUE(waitFor([] { return player().pendingEndReports() == 1; }, 20))
      << "libVLC gave no end";
  const int64_t endMs =
      (frames().sourceEndPts(SOURCE_PLAYER) - frames().sourceFirstPts(SOURCE_PLAYER)) / 1000 +
      kPlayoutDelayFrames * kFramePeriodUs / 1000;
  ASSERT_GT(endMs, 1500);
  playOut(endMs - 100);  // the last picture is not on screen yet
  EXPECT_EQ(g_endReports.load(), 0);
  EXPECT_EQ(player().pendingEndReports(), 1);
  playOut(endMs + 200);
  ASSERT_TRUE(waitFor([] { return g_endReports.load() == 1; }, 10));
  EXPECT_EQ(player().pendingEndReports(), 0);
}

// A stop while the report waits makes it an end of nothing: dropped, as a
// stop before the end is never reported (a queued request must not start).
TEST_F(PlayerSourceTest, AnEndStillWaitingForPlayoutIsDroppedWhenThePlayerStops) {
  std::string clip = makeColourClip(dir.str(), "stopped", "red", 320, 240, 1.0);
  ASSERT_FALSE(clip.empty());
  play(clip, "Local");
  ASSERT_TRUE(waitFor([] { return player().pendingEndReports() == 1; }, 20))
      << "libVLC gave no end";
  player().stop();
  ASSERT_TRUE(waitFor([] { return player().pendingEndReports() == 0; }, 10));
  EXPECT_EQ(g_endReports.load(), 0);
}

libvlc_time_t playerTimeMs() {
  libvlc_media_player_t* handle = player().mediaPlayerHandle();
  return handle != nullptr ? libvlc_media_player_get_time(handle) : -1;
}

TEST_F(PlayerSourceTest, FastForwardAndRewindMoveTwentySecondsAndRewindStopsAtTheStart) {
  std::string clip = makeColourClip(dir.str(), "seek", "green", 160, 120, 60.0);
  ASSERT_FALSE(clip.empty());
  play(clip, "Local");
  ASSERT_TRUE(waitFor([] { return player().stateText() == "Playing"; }, 10));
  ASSERT_TRUE(waitFor([] { return playerTimeMs() > 0; }, 10));
  player().requestControl(CONTROL_FAST_FORWARD);
  media().serviceTick();
  ASSERT_TRUE(waitFor([] { return playerTimeMs() >= 20000; }, 10)) << playerTimeMs();
  EXPECT_LT(playerTimeMs(), 35000);
  player().requestControl(CONTROL_REWIND);
  media().serviceTick();
  // From 20-odd seconds back to the first seconds, never below zero.
  ASSERT_TRUE(waitFor([] { return playerTimeMs() >= 0 && playerTimeMs() < 10000; }, 10))
      << playerTimeMs();
  player().requestControl(CONTROL_REWIND);
  media().serviceTick();
  ASSERT_TRUE(waitFor([] { return player().stateText() == "Playing"; }, 10));
  EXPECT_GE(playerTimeMs(), 0);
  EXPECT_LT(playerTimeMs(), 10000);
}

TEST_F(PlayerSourceTest, MissingFilesAndFilesWithNeitherSoundNorPicturePlayNothingAndSaySo) {
  play(dir.str() + "/missing.mp4", "Local");
  EXPECT_EQ(player().stateText(), "Stopped");
  EXPECT_TRUE(player().progress().startFailed);
  EXPECT_EQ(player().progress().failure, "no-such-file");
  const std::string subtitles = makeSubtitlesOnly(dir.str());
  ASSERT_FALSE(subtitles.empty());
  play(subtitles, "Local");
  EXPECT_EQ(player().stateText(), "Stopped");
  EXPECT_EQ(player().mediaPlayerHandle(), nullptr);
  EXPECT_TRUE(player().progress().startFailed);
  EXPECT_EQ(player().progress().failure, "no-sound-or-picture");
  // A new request clears the old failure before it runs.
  player().setMedia(subtitles, "Local", "Movie");
  player().requestStart();
  EXPECT_TRUE(player().progress().startPending);
  EXPECT_FALSE(player().progress().startFailed);
  EXPECT_EQ(player().progress().failure, "");
  media().serviceTick();
  EXPECT_FALSE(player().progress().startPending);
}

// Sound without a picture plays with one: pictures at the frame rate from
// the first sound on, the cover art when the file has one, else the card on
// the tile's colour, drawn onto the canvas through the channel as a film's.
TEST_F(PlayerSourceTest, SoundWithoutAPicturePlaysWithTheCoverArtOrACard) {
  const std::string cover = makeStill(dir.str(), "cover", "red", 400, 400, "jpg");
  ASSERT_FALSE(cover.empty());
  const struct {
    const char* label;
    std::string song;
    bool red;  // the cover; else the card on the colour of the file's tile
  } songs[] = {
      {"m4a with cover art", makeSong(dir.str(), "covered", "m4a", 2.0, 440, {"With cover", "", ""}, cover), true},
      {"mp3 with cover art", makeSong(dir.str(), "covered", "mp3", 2.0, 440, {"With cover", "", ""}, cover), true},
      {"mp3 without", makeSong(dir.str(), "plain", "mp3", 2.0, 440, {"Holiday Film", "Artist", ""}), false},
  };
  for (const auto& song : songs) {
    SCOPED_TRACE(song.label);
    ASSERT_FALSE(song.song.empty());
    SetUp();
    play(song.song, "Local");
    ASSERT_TRUE(waitFor([] { return g_endReports.load() > 0; }, 20)) << "end not reported";
    EXPECT_FALSE(player().progress().startFailed);
    EXPECT_GT(player().sound().writeTotalNow(), 44100 * 4);  // about 2 s of sound
    // Two seconds at the frame rate (the store keeps the newest 90).
    EXPECT_GE(frames().deliveredPictureCount(SOURCE_PLAYER), 2000000 / kFramePeriodUs - 6);
    EXPECT_EQ(frames().sourceFirstPts(SOURCE_PLAYER) > 0, true);
    FrameSlot* picture = newestPlayerPicture();
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->width.load(), kCanvasWidth);
    EXPECT_EQ(picture->height.load(), kCanvasHeight);

    std::vector<uint8_t> canvas(kCanvasBytes, 0);
    ASSERT_TRUE(drawSomePicture(canvas));
    const Rgb middle = canvasRgb(canvas, 640, 360);
    const Rgb corner = canvasRgb(canvas, 4, 4);
    if (song.red) {
      EXPECT_TRUE(isRed(middle)) << middle.r << "," << middle.g << "," << middle.b;
      EXPECT_TRUE(isBlack(corner));  // a square cover, fitted
    } else {
      // hsl(55 55% 42%) at the top left, as the tile "plain.mp3" the
      // interface makes of the file.
      EXPECT_NEAR(corner.r, 166, 12);
      EXPECT_NEAR(corner.g, 156, 12);
      EXPECT_NEAR(corner.b, 48, 12);
    }
    player().stop();
  }
}

// An address nothing answers at: libVLC takes it, then gives up without a
// single picture or sound block, which is how the interface tells it apart
// from media that played to its end.
TEST_F(PlayerSourceTest, AnAddressThatCannotBeOpenedEndsWithoutAnythingPlayed) {
  const int port = test_support::freeLoopbackPort();
  play("http://127.0.0.1:" + std::to_string(port) + "/nothing.ts", "Remote");
  EXPECT_FALSE(player().progress().startFailed);
  ASSERT_TRUE(waitFor(
      [] {
        const std::string state = player().stateText();
        return state == "Ended" || state == "Error";
      },
      20))
      << player().stateText();
  EXPECT_FALSE(frames().sourceStarted(SOURCE_PLAYER));
  EXPECT_EQ(player().progress().lengthMs, 0);
}

// A film from a network address pauses and winds; a stream that cannot be
// wound (no byte ranges: a live stream) says so and ignores a seek.
TEST_F(PlayerSourceTest, ANetworkFilmPausesAndWindsAndALiveStreamCannotBeWound) {
  std::string clip = makeColourClip(dir.str(), "remote_film", "green", 160, 120, 40.0, "ts");
  ASSERT_FALSE(clip.empty());
  {
    OneFileServer server(clip, "video/mp2t", true);
    play("http://127.0.0.1:" + std::to_string(server.port()) + "/film.ts", "Remote");
    ASSERT_TRUE(waitFor([] { return player().progress().timeMs > 200; }, 15));
    EXPECT_TRUE(player().progress().seekable);
    player().requestSeek(25000);
    ASSERT_TRUE(waitFor([] { return player().progress().timeMs >= 25000; }, 15))
        << player().progress().timeMs;
    player().requestControl(CONTROL_PAUSE);
    ASSERT_TRUE(waitFor([] { return player().stateText() == "Paused"; }, 10))
        << player().stateText();
    player().requestControl(CONTROL_PLAY);
    ASSERT_TRUE(waitFor([] { return player().stateText() == "Playing"; }, 10));
    player().stop();
  }
  {
    OneFileServer server(clip, "video/mp2t", false);
    play("http://127.0.0.1:" + std::to_string(server.port()) + "/live.ts", "Remote");
    ASSERT_TRUE(waitFor([] { return player().progress().timeMs > 200; }, 15));
    EXPECT_FALSE(player().progress().seekable);
    player().requestSeek(25000);
    waitFor([] { return false; }, 1);
    EXPECT_LT(player().progress().timeMs, 10000);
    player().stop();
  }
}

// Bytes of the newest player picture brighter than a black clip ever is:
// the subtitle's text drawn into it.
int brightBytesOfNewestPicture() {
  FrameSlot* picture = newestPlayerPicture();
  if (picture == nullptr || picture->buffer == nullptr) return -1;
  const size_t size = std::min<size_t>(
      picture->capacity,
      static_cast<size_t>(picture->width.load()) * static_cast<size_t>(picture->height.load()) * 3);
  int bright = 0;
  for (size_t i = 0; i < size; ++i) bright += picture->buffer[i] > 200 ? 1 : 0;
  return bright;
}

// A film stopped in its middle starts there again with its volume, and
// Start over takes it back to the beginning and forgets the place; both are
// in the file.
TEST_F(PlayerSourceTest, AFilmStartedAgainContinuesWhereItStoppedUntilStartedOver) {
  std::string clip = makeColourClip(dir.str(), "resume", "blue", 160, 120, 40.0, "ts");
  ASSERT_FALSE(clip.empty());
  play(clip, "Local");
  ASSERT_TRUE(waitFor([] { return player().progress().timeMs > 200; }, 10));
  EXPECT_EQ(player().progress().resumedFromMs, 0);
  EXPECT_TRUE(player().progress().seekable);
  player().requestSeek(21000);
  ASSERT_TRUE(waitFor([] { return player().progress().timeMs >= 21000; }, 10))
      << player().progress().timeMs;
  // The volume of the tile's sound is kept with the place; a stop gives
  // whatever plays next on the output its whole sound.
  player().setVolume(40);
  EXPECT_FLOAT_EQ(player().sound().volume(), 0.4f);
  player().stop();
  EXPECT_FLOAT_EQ(player().sound().volume(), 1.0f);
  const auto kept = media().positions().find(clip, wallClockMs() / 1000);
  ASSERT_TRUE(kept.has_value());
  EXPECT_NEAR(static_cast<double>(kept->positionMs), 21000.0, 1500.0);
  std::ifstream file(media().positions().path());
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("\t" + clip + "\n"), std::string::npos) << text;

  play(clip, "Local");
  ASSERT_TRUE(waitFor([] { return player().progress().timeMs > 0; }, 10));
  EXPECT_EQ(player().progress().resumedFromMs, kept->positionMs);
  EXPECT_GE(player().progress().timeMs, kept->positionMs - 500);
  EXPECT_EQ(kept->volumePercent, 40);
  EXPECT_EQ(player().progress().volumePercent, 40);
  EXPECT_FLOAT_EQ(player().sound().volume(), 0.4f);

  player().requestStartOver();
  ASSERT_TRUE(waitFor([] { return player().progress().timeMs < 5000; }, 10))
      << player().progress().timeMs;
  EXPECT_EQ(player().progress().resumedFromMs, 0);
  player().stop();
  // The place is forgotten, the volume stays.
  const auto after = media().positions().find(clip, wallClockMs() / 1000);
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(after->positionMs, 0);
  EXPECT_EQ(after->volumePercent, 40);
}

// A subtitle, of the film or in a file beside it, is drawn into the picture
// once chosen, and the film goes on where it was.
TEST_F(PlayerSourceTest, AChosenSubtitleIsDrawnIntoThePicture) {
  // One line a second: a track of the film shows only the lines that begin
  // after the place the restart seeks to.
  const std::string srt = dir.str() + "/words.srt";
  {
    std::ofstream lines(srt);
    char cue[96];
    for (int second = 0; second < 30; ++second) {
      std::snprintf(cue, sizeof cue, "%d\n00:00:%02d,000 --> 00:00:%02d,990\nWWWWWWWW MMMMMMMM\n\n",
                    second + 1, second, second);
      lines << cue;
    }
  }
  const std::string black = makeColourClip(dir.str(), "words", "black", 320, 240, 14.0);
  ASSERT_FALSE(black.empty());
  // The same film with the subtitle as a track of its own.
  const std::string mkv = dir.str() + "/inside.mkv";
  const std::string mux = "ffmpeg -nostdin -loglevel error -y -i '" + black + "' -i '" + srt +
                          "' -map 0 -map 1 -c copy -c:s srt '" + mkv + "'";
  ASSERT_EQ(std::system(mux.c_str()), 0);
  // The same film wound far in before the choice.
  const std::string far = makeColourClip(dir.str(), "far", "black", 320, 240, 30.0);
  ASSERT_FALSE(far.empty());
  std::filesystem::copy_file(srt, dir.str() + "/far.srt");
  struct Case {
    const char* what;
    std::string film;
    std::string subtitleName;
    int64_t windToMs;
  } const cases[] = {{"a file beside the film", black, "words.srt", 0},
                     {"a track of the film", mkv, "Track 1", 0},
                     {"a file beside a film wound far in", far, "far.srt", 20000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    play(c.film, "Local");
    ASSERT_TRUE(waitFor([] { return player().progress().timeMs > 1500; }, 10));
    if (c.windToMs > 0) {
      player().requestSeek(c.windToMs);
      ASSERT_TRUE(waitFor([&] { return player().progress().timeMs >= c.windToMs + 1000; }, 10));
    }
    TrackChoice choice = player().trackChoice();
    ASSERT_EQ(choice.subtitles.size(), 1u);
    EXPECT_EQ(choice.subtitles[0].name, c.subtitleName);
    EXPECT_EQ(choice.subtitleIndex, -1);
    EXPECT_EQ(brightBytesOfNewestPicture(), 0) << "a subtitle drawn before it was chosen";
    const int64_t before = player().progress().timeMs;
    player().requestTracks(-1, 0);
    ASSERT_TRUE(waitFor([] { return brightBytesOfNewestPicture() > 200; }, 10))
        << brightBytesOfNewestPicture() << " " << player().stateText();
    ASSERT_TRUE(waitFor([] { return player().progress().timeMs > 0; }, 10));
    EXPECT_GE(player().progress().timeMs, before - 500);
    EXPECT_EQ(player().trackChoice().subtitleIndex, 0);
    player().stop();
    EXPECT_EQ(media().positions().find(c.film, wallClockMs() / 1000)->subtitleTrack, 0);
  }

  // The choice is kept for the film: its next start draws it from the first
  // picture on.
  play(black, "Local");
  ASSERT_TRUE(waitFor([] { return brightBytesOfNewestPicture() > 200; }, 10))
      << brightBytesOfNewestPicture() << " " << player().stateText();
  EXPECT_EQ(player().trackChoice().subtitleIndex, 0);
  player().requestTracks(-1, -1);
  ASSERT_TRUE(waitFor([] { return player().trackChoice().subtitleIndex == -1; }, 10));
  player().stop();
  EXPECT_EQ(media().positions().find(black, wallClockMs() / 1000)->subtitleTrack, -1);
}

TEST_F(PlayerSourceTest, ProgressTellsPositionAndLengthOfAFile) {
  std::string clip = makeColourClip(dir.str(), "progress", "blue", 160, 120, 6.0);
  ASSERT_FALSE(clip.empty());
  play(clip, "Local");
  ASSERT_TRUE(waitFor([] { return player().progress().timeMs > 500; }, 10));
  const PlayerProgress progress = player().progress();
  EXPECT_NEAR(static_cast<double>(progress.lengthMs), 6000.0, 300.0);
  EXPECT_LT(progress.timeMs, progress.lengthMs);
  EXPECT_FALSE(progress.startFailed);
}

// Two players play at once, each into its own source and sound ring; a stop
// of one leaves the other playing.
TEST_F(PlayerSourceTest, TwoPlayersPlayTwoFilesAtOnceIntoTheirOwnSources) {
  std::string red = makeColourClip(dir.str(), "first", "red", 320, 240, 6.0);
  std::string blue = makeColourClip(dir.str(), "second", "blue", 320, 240, 6.0);
  ASSERT_FALSE(red.empty());
  ASSERT_FALSE(blue.empty());
  Player& second = player(1);
  std::atomic<int> secondEnds{0};
  second.setEndedHandler([&] { secondEnds.fetch_add(1); });
  second.sound().reset();
  second.sound().setSoundKind(CHANNEL_PLAYER);
  frames().resetSource(SOURCE_PLAYER_2);
  EXPECT_EQ(second.source(), SOURCE_PLAYER_2);

  play(red, "Local");
  second.setMedia(blue, "Local", "Movie");
  second.requestStart();
  media().serviceTick();
  auto bothPlay = [&] {
    return player().stateText() == "Playing" && second.stateText() == "Playing" &&
           frames().deliveredPictureCount(SOURCE_PLAYER) > 10 &&
           frames().deliveredPictureCount(SOURCE_PLAYER_2) > 10;
  };
  ASSERT_TRUE(waitFor(bothPlay, 15));
  FrameSlot* first = newestPlayerPicture(SOURCE_PLAYER);
  FrameSlot* other = newestPlayerPicture(SOURCE_PLAYER_2);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(other, nullptr);
  const Rgb firstColour = firstPixel(*first);
  const Rgb otherColour = firstPixel(*other);
  EXPECT_GT(firstColour.r, 200);
  EXPECT_LT(firstColour.b, 40);
  EXPECT_LT(otherColour.r, 40);
  EXPECT_GT(otherColour.b, 200);
  EXPECT_GT(player().sound().writeTotalNow(), 0);
  EXPECT_GT(second.sound().writeTotalNow(), 0);

  // Output 1's player stops; output 2's goes on delivering.
  player().stop();
  EXPECT_EQ(player().stateText(), "Stopped");
  const int64_t firstCount = frames().deliveredPictureCount(SOURCE_PLAYER);
  const int64_t secondCount = frames().deliveredPictureCount(SOURCE_PLAYER_2);
  const int64_t secondSound = second.sound().writeTotalNow();
  ASSERT_TRUE(waitFor(
      [&] {
        return frames().deliveredPictureCount(SOURCE_PLAYER_2) > secondCount + 20 &&
               second.sound().writeTotalNow() > secondSound;
      },
      10));
  EXPECT_EQ(second.stateText(), "Playing");
  EXPECT_EQ(frames().deliveredPictureCount(SOURCE_PLAYER), firstCount);

  // And the other way round: output 2's stop leaves a new start on output 1.
  play(red, "Local");
  ASSERT_TRUE(waitFor([] { return player().stateText() == "Playing"; }, 10));
  second.stop();
  const int64_t restarted = frames().deliveredPictureCount(SOURCE_PLAYER);
  ASSERT_TRUE(
      waitFor([&] { return frames().deliveredPictureCount(SOURCE_PLAYER) > restarted + 20; }, 10));
  EXPECT_EQ(player().stateText(), "Playing");
  EXPECT_EQ(secondEnds.load(), 0) << "a stop is no end";
  EXPECT_EQ(g_endReports.load(), 0);
  second.setEndedHandler(nullptr);
}

TEST(PlayerOptionsTest, OutputSizeAndStreamOptionTexts) {
  struct {
    unsigned w, h, num, den;
    int outW, outH;
  } sizes[] = {{1920, 1080, 1, 1, 1280, 720},
               {720, 576, 16, 15, 960, 720},
               {320, 240, 0, 0, 960, 720},
               {1280, 536, 0, 1, 1280, 536}};
  for (const auto& s : sizes) {
    OutputSize out = playerOutputSize(s.w, s.h, s.num, s.den);
    EXPECT_EQ(out.width, s.outW) << s.w << "x" << s.h;
    EXPECT_EQ(out.height, s.outH) << s.w << "x" << s.h;
  }
  struct {
    int reportedW, reportedH, requestedW;
    size_t size;
    int width, height;
  } delivered[] = {
      {1280, 1032, 1280, i420Bytes(1280, 960), 1280, 960},  // padded rows only
      {1286, 558, 1280, i420Bytes(1280, 534), 1280, 534},   // padded width and rows
      {960, 728, 960, i420Bytes(960, 720), 960, 720},
      {1000, 600, 957, i420Bytes(956, 500), 956, 500},  // an odd width made even
      {1296, 736, 1280, i420Bytes(1280, 719), 1280, 719},   // an odd row count
  };
  for (const auto& d : delivered) {
    PictureSize picture = deliveredPictureSize(d.reportedW, d.reportedH, d.requestedW, d.size);
    EXPECT_EQ(picture.width, d.width) << d.reportedW;
    EXPECT_EQ(picture.height, d.height) << d.reportedW;
  }

  std::string local = localStreamOption(48000, 960, 720, 0, true);
  EXPECT_EQ(local.rfind(":sout=#transcode{vcodec=I420,deinterlace,acodec=s16l,channels=2,"
                        "samplerate=48000,canvas-aspect=16:9,canvas-width=1280,canvas-height=720,"
                        "width=960,height=720}:smem{video-prerender-callback=",
                        0),
            0u)
      << local;
  EXPECT_NE(local.find("video-prerender-callback=" +
                       std::to_string(reinterpret_cast<intptr_t>(&Player::onVideoPrerender))),
            std::string::npos);
  EXPECT_NE(local.find(",audio-data=0,video-data=0}"), std::string::npos);
  EXPECT_EQ(localStreamOption(44100, 1280, 720, 0, false).find("deinterlace"), std::string::npos);
  std::string network = networkStreamOption(2);
  EXPECT_EQ(network.rfind(":sout=#transcode{vcodec=I420,deinterlace,acodec=s16l,channels=2,"
                          "samplerate=44100,",
                          0),
            0u);
  EXPECT_NE(network.find("width=1280,height=720}:smem{"), std::string::npos);
  EXPECT_TRUE(network.ends_with(",audio-data=2,video-data=2},")) << network;
  // libVLC's read-ahead, kept short beside the frame store's own delay.
  EXPECT_EQ(cachingOption(true), ":file-caching=200");
  EXPECT_EQ(cachingOption(false), ":network-caching=200");
}

// The transcoder's deinterlacer blurs every picture, so only interlaced
// sources get it.
TEST(PlayerOptionsTest, OnlyInterlacedSourcesAreDeinterlaced) {
  test_support::TempDir dir;
  std::string progressive = makeColourClip(dir.str(), "progressive", "gray", 320, 240, 0.5);
  std::string interlaced = makeInterlacedClip(dir.str(), 0.5);
  ASSERT_FALSE(progressive.empty());
  ASSERT_FALSE(interlaced.empty());
  VideoProbe plain = probeVideo(progressive);
  EXPECT_TRUE(plain.found);
  EXPECT_EQ(plain.width, 320u);
  EXPECT_FALSE(plain.interlaced);
  EXPECT_TRUE(probeVideo(interlaced).interlaced);
  EXPECT_FALSE(probeVideo(dir.str() + "/missing.mp4").found);
}

// libVLC starts each track of an MP4 as far into the presentation as its
// edit list trims: AAC sound 1024 samples (23.2 ms at 44.1 kHz) in,
// pictures with two B-frames two pictures in. The probe tells the
// difference; containers without edit lists and files without sound have
// none.
TEST(PlayerOptionsTest, TheProbeTellsHowFarTheFirstPictureStartsAfterTheFirstSound) {
  test_support::TempDir dir;
  const struct {
    std::string clip;
    int64_t pictureAfterSoundUs;
  } cases[] = {
      {makeReorderedClip(dir.str(), "mp4"), 66667 - 23220},
      {makeColourClip(dir.str(), "no_b_frames", "gray", 320, 240, 0.5), -23220},
      {makeReorderedClip(dir.str(), "mkv"), 0},
      {makeColourClip(dir.str(), "transport", "gray", 320, 240, 0.5, "ts"), 0},
      {makeInterlacedClip(dir.str(), 0.5), 0},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.clip.empty());
    EXPECT_NEAR(probeVideo(c.clip).pictureAfterSoundUs, c.pictureAfterSoundUs, 1) << c.clip;
  }
}

}  // namespace
