// Music on the TV, the whole program against gmediarender inside the
// network namespace that run_in_namespace.sh makes: a local mp3 (no cover:
// the card) and an m4a with cover art play their sound and a picture of
// them, and a film is played the same way for comparison. The renderer's
// sound is written as 8 kHz mono samples at its playback pace, so the test
// tells each tone by its pitch and when it reached the TV.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <thread>
#include <vector>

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

constexpr const char* kUuid = "5a0e3c1e-0000-4000-8000-0000000e2e25";
constexpr const char* kName = "Music Room (e2e)";
constexpr const char* kLabel = "Music Room ";
constexpr int kPort = 49525;
constexpr int kSoundRate = 8000;

// What the renderer heard last: the pitch (from zero crossings) and the
// loudness of the newest SECONDS of its sound file.
struct Heard {
  double hertz = 0;
  double rms = 0;
};

Heard lastHeard(const fs::path& sound, double seconds) {
  const std::string bytes = fileText(sound.string());
  const size_t count = static_cast<size_t>(seconds * kSoundRate);
  const size_t total = bytes.size() / 2;
  if (total < count || count == 0) return {};
  std::vector<int16_t> samples(count);
  std::memcpy(samples.data(), bytes.data() + (total - count) * 2, count * 2);
  double energy = 0;
  int crossings = 0;
  for (size_t i = 0; i < count; ++i) {
    energy += static_cast<double>(samples[i]) * samples[i];
    if (i > 0 && (samples[i - 1] < 0) != (samples[i] < 0)) ++crossings;
  }
  return {crossings / 2.0 / seconds, std::sqrt(energy / static_cast<double>(count))};
}

bool isTone(const Heard& heard, int hertz) {
  return heard.rms > 800 && std::abs(heard.hertz - hertz) < hertz * 0.08;
}

// The card of "tune.mp3", whose tile's hue is 131 (green): green well
// above red and blue even with the white text in the middle.
bool showsGreenCard(const std::optional<std::array<int, 3>>& colour) {
  return colour && (*colour)[1] > (*colour)[0] + 30 && (*colour)[1] > (*colour)[2] + 30;
}

bool showsMagentaCover(const std::optional<std::array<int, 3>>& colour) {
  return nearColour(colour, {255, 0, 255});
}

bool showsGreenFilm(const std::optional<std::array<int, 3>>& colour) {
  return nearColour(colour, {0x20, 0xC0, 0x30});
}

class MusicPlayback : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!ns_support::inTestNamespace()) return;
    root_ = new test_support::TempDir;
    const fs::path root = root_->path();
    const fs::path media = root / "media";
    fs::create_directories(media);
    fs::create_directories(root / "morvext");
    fs::create_directories(root / "probe");
    const std::string log = (media / "ffmpeg.out").string();
    // A song without cover art whose title is not ASCII; a song with a
    // magenta cover; a film. Each has its own pitch.
    runToEnd({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=f=660:d=40", "-c:a",
              "libmp3lame", "-metadata", "title=Čajka 東京", "-metadata", "artist=Ана",
              (media / "tune.mp3").string()}, log);
    runToEnd({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "color=c=magenta:s=600x600:d=1",
              "-frames:v", "1", (media / "cover.jpg").string()}, log);
    runToEnd({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=f=880:d=40", "-i",
              (media / "cover.jpg").string(), "-map", "0:a", "-map", "1:v", "-c:v", "copy",
              "-disposition:v:0", "attached_pic", "-c:a", "aac", "-metadata", "title=Covered",
              (media / "song.m4a").string()}, log);
    runToEnd({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
              "color=c=0x20C030:s=1280x720:r=30:d=40", "-f", "lavfi", "-i", "sine=f=550:d=40",
              "-c:v", "libx264", "-preset", "ultrafast", "-g", "30", "-pix_fmt", "yuv420p", "-c:a",
              "ac3", "-f", "mpegts", (media / "film.ts").string()}, log);
    morvext_ = new MorvextProgram(root / "morvext");
    fs::create_directories(frames());
    renderer_ = startGmediarenderWithVideoPipe(
        root, kName, kUuid, kPort,
        "videoconvert ! videorate ! video/x-raw,framerate=2/1 ! jpegenc ! multifilesink "
        "sync=true location=" + (frames() / "f%04d.jpg").string(),
        "audioconvert ! audioresample ! audio/x-raw,format=S16LE,channels=1,rate=8000 ! "
        "filesink sync=true location=" + sound().string());
  }

  static void TearDownTestSuite() {
    if (!root_) return;
    renderer_.reset();
    morvext_->process().signal(SIGTERM);
    const auto code = morvext_->process().waitForExit(20s);
    if (code != 0) ADD_FAILURE() << "Morvext did not end cleanly\n" << morvext_->logText();
    delete morvext_;
    morvext_ = nullptr;
    delete root_;
    root_ = nullptr;
  }

  void SetUp() override {
    if (!ns_support::inTestNamespace()) FAIL() << "run it through tests/run_in_namespace.sh";
    for (const char* name : {"tune.mp3", "song.m4a", "cover.jpg", "film.ts"})
      ASSERT_TRUE(fs::exists(mediaPath(name)))
          << name << "\n" << fileText((root_->path() / "media" / "ffmpeg.out").string());
    ASSERT_TRUE(morvext_->waitUntilInitialised()) << morvext_->logText();
  }

  static fs::path frames() { return root_->path() / "frames"; }
  static fs::path sound() { return root_->path() / "sound.raw"; }
  static std::string mediaPath(const char* name) { return (root_->path() / "media" / name).string(); }

  std::string diagnostics() const {
    return "devices.json: " + morvext_->devices() + "\nmorvext.log:\n" + morvext_->logText();
  }

  // Whether the renderer's newest picture satisfies SHOWS within SECONDS.
  static bool pictureShows(const std::function<bool(const std::optional<std::array<int, 3>>&)>& shows,
                           int seconds, std::optional<std::array<int, 3>>* seen) {
    return waitUntil([&] {
      const int written = static_cast<int>(std::distance(fs::directory_iterator(frames()), {}));
      if (written < 2) return false;
      *seen = middleColour(framePath(frames(), written - 2), root_->path() / "probe");
      return shows(*seen);
    }, seconds);
  }

  static inline test_support::TempDir* root_ = nullptr;
  static inline MorvextProgram* morvext_ = nullptr;
  static inline std::unique_ptr<PeerProcess> renderer_;
};

struct Item {
  const char* label;
  const char* file;
  int hertz;
  std::function<bool(const std::optional<std::array<int, 3>>&)> shows;
};

TEST_F(MusicPlayback, SongsPlayTheirSoundWithTheirCoverOrCardLikeAFilm) {
  ASSERT_TRUE(waitUntil([] {
    return morvext_->devices().find(deviceEntry(kLabel, kUuid, false)) != std::string::npos;
  }, 20)) << diagnostics();
  const AvTransport transport = gmediarenderTransport(kPort);
  const Item items[] = {
      {"film", "film.ts", 550, showsGreenFilm},
      {"mp3 without cover art", "tune.mp3", 660, showsGreenCard},
      {"m4a with cover art", "song.m4a", 880, showsMagentaCover},
  };
  for (const Item& item : items) {
    SCOPED_TRACE(item.label);
    const auto launched = std::chrono::steady_clock::now();
    ASSERT_EQ(morvext_->command(launchText(mediaPath(item.file), kUuid)), "OK");
    // Its sound reaches the TV: its own pitch, loud, in the newest tenth of
    // a second the renderer played.
    Heard heard;
    const bool toned = waitUntil([&] {
      heard = lastHeard(sound(), 0.1);
      return isTone(heard, item.hertz);
    }, 60);
    const auto soundAt = std::chrono::steady_clock::now();
    EXPECT_TRUE(toned) << "last heard " << heard.hertz << " Hz at rms " << heard.rms << "\n"
                       << diagnostics();
    if (toned)
      std::cout << "[ figures  ] " << item.label << ": launch -> its sound on the TV "
                << std::chrono::duration_cast<std::chrono::milliseconds>(soundAt - launched).count()
                << " ms" << std::endl;
    std::optional<std::array<int, 3>> seen;
    EXPECT_TRUE(pictureShows(item.shows, 20, &seen)) << colourText(seen);
    // A second of sound later it still plays (the picture did not stall
    // it). The renderer's file sink writes in blocks of some seconds: what
    // counts is a second more of sound in the file, not of the clock.
    const auto heardBytes = std::filesystem::file_size(sound());
    EXPECT_TRUE(waitUntil([&] {
      return std::filesystem::file_size(sound()) >= heardBytes + 2 * kSoundRate;
    }, 20));
    heard = lastHeard(sound(), 0.5);
    EXPECT_TRUE(isTone(heard, item.hertz)) << heard.hertz << " Hz at rms " << heard.rms;
    EXPECT_EQ(transport.state(), "PLAYING");
    morvext_->command(stopText(kUuid));
    EXPECT_TRUE(waitUntil([&] { return transport.state() != "PLAYING"; }, 20)) << diagnostics();
  }
}

}  // namespace
