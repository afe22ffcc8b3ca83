// What a play request leaves behind on an output: started or not, what it
// shows, what waits behind the intro, what the player plays and which TVs
// were told to play or stop. The order the switcher does it in is its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "control/web_content_address.h"
#include "engine_fixture.h"
#include "media/player.h"
#include "media/audio_sync_ring.h"
#include "media/canvas.h"

namespace {

using engine_test::EngineFixture;

// State before the request under test.
enum class Before { Idle, IntroPlaying, Streaming };

struct Expected {
  bool started;
  bool active;  // in its intro (or waiting for its TV)
  int channel;
  std::string queued;  // "type|location|data", "" when nothing waits
  std::string playerPath;  // what the player was last given ("" for any)
  bool playerRunning;
  bool toldToPlay;  // the TV was told to play by the action
  bool stopped;     // the TV was told to stop by the action
};

struct SwitchCase {
  const char* name;
  Before before;
  std::function<void(EngineFixture&)> action;
  Expected expected;
};

void prepare(EngineFixture& f, Before before) {
  if (before != Before::Idle) {
    f.play(1, "uuid:tv", "VLC", "Local", "/media/first.mkv", true);
    f.tvReadsAndIntroStarts(1);
    f.engine.output(1).waitForPlays();
  }
  if (before == Before::Streaming) f.switcher.mediaEnded(1);
  stand_in::reset();  // only what the action does counts
  if (before != Before::Idle) {
    // The player state of before, as the stand-in had it.
    f.media.player(0).setMedia(before == Before::Streaming ? "/media/first.mkv" : kIntroClipPath, "Local",
             before == Before::Streaming ? "Movie" : "Header");
    f.media.player(0).requestStart();
  }
}

std::string queuedText(Output& output) {
  const QueuedRequest q = output.queued();
  return q.pending ? q.type + "|" + q.location + "|" + q.data : "";
}

bool contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

TEST(ChannelSwitch, RequestsSwitchQueueOrRestartAsTheRulesSay) {
  const auto select = [](const char* type, const char* location, const char* params, bool force) {
    return [=](EngineFixture& f) { f.play(1, "uuid:tv", type, location, params, force); };
  };
  const std::vector<SwitchCase> cases = {
      {"forced request on an idle output starts it, tells the TV and queues the file",
       Before::Idle, select("VLC", "Local", "/media/film.mkv", true),
       {true, true, CHANNEL_PLAYER, "VLC|Local|/media/film.mkv", "", false, true, false}},
      {"forced request while streaming restarts the output for the TV", Before::Streaming,
       select("VLC", "Local", "/media/film.mkv", true),
       {true, true, CHANNEL_PLAYER, "VLC|Local|/media/film.mkv", "", false, true, true}},
      {"second forced request during the intro restarts and waits for the TV again",
       Before::IntroPlaying, select("VLC", "Local", "/media/second.mkv", true),
       {true, true, CHANNEL_PLAYER, "VLC|Local|/media/second.mkv", "", false, true, true}},
      {"request during the intro replaces the queued one, the intro plays on",
       Before::IntroPlaying, select("VLC", "Remote", "http://127.0.0.1:1/a.ts", false),
       {true, true, CHANNEL_PLAYER, "VLC|Remote|http://127.0.0.1:1/a.ts", kIntroClipPath, true,
        false, false}},
      {"end of the intro starts the queued request; the TV is not told again",
       Before::IntroPlaying, [](EngineFixture& f) { f.switcher.mediaEnded(1); },
       {true, false, CHANNEL_PLAYER, "", "/media/first.mkv", true, false, false}},
      {"non-forced local request while streaming switches at once", Before::Streaming,
       select("VLC", "Local", "/media/other.mkv", false),
       {true, false, CHANNEL_PLAYER, "", "/media/other.mkv", true, false, false}},
      {"a remote address keeps its location through the switch", Before::Streaming,
       select("VLC", "Remote", "http://127.0.0.1:1/live.ts", false),
       {true, false, CHANNEL_PLAYER, "", "http://127.0.0.1:1/live.ts", true, false, false}},
      {"CHROME starts the direct web channel", Before::Streaming,
       select("CHROME", "Remote", "http://example.invalid/page", false),
       {true, false, CHANNEL_WEB, "", "", false, false, false}},
      {"any other type starts the external browser channel", Before::Streaming,
       select("EXTCHROME", "Remote", "http://example.invalid/page", false),
       {true, false, CHANNEL_WEB, "", "", false, false, false}},
      {"end of media without a queued request changes nothing", Before::Streaming,
       [](EngineFixture& f) { f.switcher.mediaEnded(1); },
       {true, false, CHANNEL_PLAYER, "", "/media/first.mkv", true, false, false}},
      {"stop stops the output, the player and the TV", Before::Streaming,
       [](EngineFixture& f) { f.switcher.stopTv(1, "uuid:tv"); },
       {false, false, CHANNEL_PLAYER, "", "/media/first.mkv", false, false, true}},
  };
  for (const SwitchCase& c : cases) {
    SCOPED_TRACE(c.name);
    EngineFixture f;
    prepare(f, c.before);
    c.action(f);
    Output& output = f.engine.output(1);
    output.waitForPlays();
    const Expected& e = c.expected;
    EXPECT_EQ(output.started(), e.started);
    EXPECT_EQ(output.active.load(), e.active);
    EXPECT_EQ(output.channel(), e.channel);
    EXPECT_EQ(queuedText(output), e.queued);
    const stand_in::PlayerState player = stand_in::player();
    if (!e.playerPath.empty()) {
      EXPECT_EQ(player.path, e.playerPath);
    }
    EXPECT_EQ(player.running, e.playerRunning);
    EXPECT_EQ(contains(stand_in::plays(), "1:uuid:tv"), e.toldToPlay);
    EXPECT_EQ(contains(stand_in::stops(), "uuid:tv"), e.stopped);
    EXPECT_EQ(output.rendererPlaying("uuid:tv"), e.started && (e.toldToPlay || c.before != Before::Idle));
    EXPECT_FALSE(f.media.player(0).sound().audioEnabled());  // sound waits for the first picture
  }
}

// The web channels: the direct one sends the off-screen browser to the
// tile's page, the external one does not; each sets its web mode.
TEST(ChannelSwitch, WebChannelsSetTheirWebModeAndPage) {
  EngineFixture f;
  prepare(f, Before::Streaming);
  f.play(1, "uuid:tv", "CHROME", "Remote", "http://example.invalid/", false);
  EXPECT_EQ(f.media.capture().webMode(), WEB_MODE_DIRECT);
  EXPECT_EQ(f.engine.browser().address().get(), "http://example.invalid/");
  f.play(1, "uuid:tv", "EXTCHROME", "Remote", "http://example.invalid/other", false);
  EXPECT_EQ(f.media.capture().webMode(), WEB_MODE_EXTERNAL);
  EXPECT_NE(f.engine.browser().address().get(), "http://example.invalid/other");
}

// A web page's sound plays at the volume last chosen for its tile's
// address, whichever browser kind shows it; a page without one at its
// whole volume, and a film's volume is the film's own.
TEST(ChannelSwitch, AWebPagePlaysAtTheVolumeChosenForItsTile) {
  EngineFixture f;
  prepare(f, Before::Streaming);
  AudioSyncRing& sound = f.media.player(0).sound();
  const auto page = [&](const char* type, const std::string& address) {
    PlayedTile tile;
    tile.media = address;
    f.media.capture().closeWaitWindow();
    ASSERT_TRUE(f.switcher.play(1, "uuid:tv", type, "Remote", address, false, tile).ok);
  };
  const std::string quiet = "http://example.invalid/quiet";
  page("CHROME", quiet);
  EXPECT_FLOAT_EQ(sound.volume(), 1.0f);
  ASSERT_TRUE(f.switcher.setVolume(1, 30).ok);
  EXPECT_FLOAT_EQ(sound.volume(), 0.3f);
  EXPECT_EQ(f.media.positions().find(quiet, wallClockMs() / 1000)->volumePercent, 30);

  page("EXTCHROME", "http://example.invalid/other");
  EXPECT_FLOAT_EQ(sound.volume(), 1.0f);
  page("EXTCHROME", quiet);
  EXPECT_FLOAT_EQ(sound.volume(), 0.3f);

  f.play(1, "uuid:tv", "VLC", "Local", "/media/first.mkv", false);
  ASSERT_TRUE(f.switcher.setVolume(1, 70).ok);
  EXPECT_FLOAT_EQ(sound.volume(), 0.7f);
  EXPECT_EQ(f.media.positions().find(quiet, wallClockMs() / 1000)->volumePercent, 30);
  EXPECT_FALSE(f.switcher.setVolume(0, 50).ok);  // the recording has no sound of its own
}

}  // namespace
