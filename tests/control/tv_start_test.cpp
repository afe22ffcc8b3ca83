// The order of a forced play: the output starts and its TV is told to play
// at once; the intro waits for the TV's first read (or the start timeout);
// the queued tile follows the intro; and what the TV's remote does.
#include <gtest/gtest.h>

#include <algorithm>

#include "control/web_content_address.h"
#include "engine_fixture.h"
#include "media/player.h"
#include "media/canvas.h"

namespace {

using engine_test::EngineFixture;
using engine_test::eventually;

int plays(const std::string& play) {
  const std::vector<std::string> all = stand_in::plays();
  return static_cast<int>(std::count(all.begin(), all.end(), play));
}

TEST(TvStart, TheIntroStartsWhenTheTvReadsOrItsTimeRunsOut) {
  for (const bool tvReads : {true, false}) {
    SCOPED_TRACE(tvReads ? "the TV's first read" : "the start timeout");
    EngineFixture f(1);
    Output& output = f.engine.output(1);
    f.play(1, "uuid:tv", "VLC", "Local", "/media/film.mkv", true);
    // Waiting: counted as in its intro, the TV already told, no intro yet.
    EXPECT_TRUE(output.active.load());
    EXPECT_TRUE(output.tvStart().waiting());
    output.waitForPlays();
    EXPECT_EQ(plays("1:uuid:tv"), 1);
    EXPECT_FALSE(f.introPlaying());

    if (tvReads) f.engine.realRead(1);
    ASSERT_TRUE(eventually([&] { return f.introPlaying(); }));
    EXPECT_FALSE(output.tvStart().waiting());
    EXPECT_TRUE(output.active.load());
    EXPECT_EQ(output.tvStart().tvHasRead(), tvReads);
    EXPECT_EQ(output.tvStart().timedOut(), !tvReads);

    f.switcher.mediaEnded(1);  // the intro's end
    EXPECT_FALSE(output.active.load());
    EXPECT_EQ(stand_in::player().path, "/media/film.mkv");
    output.waitForPlays();
    EXPECT_EQ(plays("1:uuid:tv"), 1) << "Play is sent once";
  }
}

// The intro starts as the TV's read opens; a read that turns out to be a
// probe brings the test card back, and the TV's real read starts the intro
// again. Once the tile plays, a probe changes nothing.
TEST(TvStart, AReadThatWasAProbeBringsTheTestCardBackUntilTheTvReads) {
  EngineFixture f(1);
  Output& output = f.engine.output(1);
  f.play(1, "uuid:tv", "VLC", "Local", "/media/film.mkv", true);
  f.tvReadsAndIntroStarts(1);
  ASSERT_TRUE(f.introPlaying());

  f.engine.readWasAProbe(1);  // taken on the switcher's own thread
  ASSERT_TRUE(eventually([&] { return !f.introPlaying() && output.testCardDue.load(); }));
  EXPECT_TRUE(output.tvStart().waiting());
  EXPECT_FALSE(output.tvStart().tvHasRead());
  EXPECT_TRUE(output.active.load()) << "still in its intro: requests are queued";

  f.tvReadsAndIntroStarts(1);
  ASSERT_TRUE(f.introPlaying());
  f.switcher.mediaEnded(1);
  EXPECT_EQ(stand_in::player().path, "/media/film.mkv");
  f.engine.readWasAProbe(1);
  sleepMs(300);
  EXPECT_EQ(stand_in::player().path, "/media/film.mkv");
  EXPECT_FALSE(output.testCardDue.load());
  output.waitForPlays();
  EXPECT_EQ(plays("1:uuid:tv"), 1) << "Play is sent once";
}

TEST(TvStart, ARequestWhileWaitingIsQueuedAndPlaysAfterTheIntro) {
  EngineFixture f;
  Output& output = f.engine.output(1);
  f.play(1, "uuid:tv", "VLC", "Local", "/media/film.mkv", true);
  f.play(1, "uuid:tv", "CHROME", "Remote", "http://example.invalid/page", false);
  EXPECT_NE(f.engine.browser().address().get(), "http://example.invalid/page");
  EXPECT_EQ(output.queued().data, "http://example.invalid/page");
  // An end report that comes while the TV has not read is not the intro's.
  f.switcher.mediaEnded(1);
  EXPECT_TRUE(output.tvStart().waiting());
  EXPECT_TRUE(output.queued().pending);

  f.tvReadsAndIntroStarts(1);
  ASSERT_TRUE(f.introPlaying());
  f.switcher.mediaEnded(1);
  EXPECT_EQ(f.engine.browser().address().get(), "http://example.invalid/page");
  EXPECT_EQ(output.channel(), CHANNEL_WEB);
}

TEST(TvStart, AStopOrANewPlayEndsTheWaitForGood) {
  EngineFixture f(1);
  Output& output = f.engine.output(1);
  f.play(1, "uuid:tv", "VLC", "Local", "/media/film.mkv", true);
  f.switcher.stopTv(1, "uuid:tv");
  EXPECT_FALSE(output.active.load());
  EXPECT_FALSE(output.tvStart().waiting());
  f.engine.realRead(1);
  sleepMs(1500);  // past the start timeout too
  EXPECT_FALSE(f.introPlaying());

  // A second forced play while the first waits: one intro, after the read.
  f.play(1, "uuid:tv", "VLC", "Local", "/media/first.mkv", true);
  f.play(1, "uuid:tv", "VLC", "Local", "/media/second.mkv", true);
  f.tvReadsAndIntroStarts(1);
  ASSERT_TRUE(f.introPlaying());
  f.media.player(0).stop();
  sleepMs(1500);
  EXPECT_FALSE(f.introPlaying()) << "the first wait started no second intro";
  f.switcher.mediaEnded(1);
  EXPECT_EQ(stand_in::player().path, "/media/second.mkv");
}

TEST(TvStart, PlayAfterIntroKeepsTheOldOrder) {
  EngineFixture f;
  Settings settings = currentSettings();
  settings.playAfterIntro = true;
  setSettings(settings);
  Output& output = f.engine.output(1);
  f.play(1, "uuid:tv", "VLC", "Local", "/media/film.mkv", true);
  EXPECT_TRUE(f.introPlaying());
  EXPECT_FALSE(output.tvStart().waiting());
  output.waitForPlays();
  EXPECT_EQ(plays("1:uuid:tv"), 0);
  f.switcher.mediaEnded(1);
  EXPECT_EQ(stand_in::player().path, "/media/film.mkv");
  output.waitForPlays();
  EXPECT_EQ(plays("1:uuid:tv"), 1);
}

TEST(TvStart, TheTvsRemotePausesAFileAndNotALiveSource) {
  struct Case {
    const char* name;
    std::string type;
    std::string location;
    std::string uuid;
    bool pauses;
  };
  const std::vector<Case> cases = {
      {"a file", "VLC", "Local", "uuid:tv", true},
      {"a web page", "CHROME", "Remote", "uuid:tv", false},
      {"a stream from the network", "VLC", "Remote", "uuid:tv", false},
      {"another TV than the output's", "VLC", "Local", "uuid:other", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineFixture f;
    f.play(1, "uuid:tv", "VLC", "Local", "/media/first.mkv", true);
    f.tvReadsAndIntroStarts(1);
    // The remote during the intro does not pause what follows it.
    f.switcher.transportChanged("uuid:tv", "PAUSED_PLAYBACK");
    EXPECT_EQ(stand_in::player().pauses, 0);
    f.switcher.mediaEnded(1);
    f.play(1, "uuid:tv", c.type, c.location, "/media/film.mkv", false);

    f.switcher.transportChanged(c.uuid, "PAUSED_PLAYBACK");
    EXPECT_EQ(stand_in::player().pauses, c.pauses ? 1 : 0);
    EXPECT_EQ(f.switcher.playerPausedByTv(), c.pauses);
    f.switcher.transportChanged(c.uuid, "PLAYING");
    EXPECT_EQ(stand_in::player().resumes, c.pauses ? 1 : 0);
    // A PLAYING that follows no pause of the TV's resumes nothing.
    f.switcher.transportChanged(c.uuid, "PLAYING");
    EXPECT_EQ(stand_in::player().resumes, c.pauses ? 1 : 0);
  }
}

}  // namespace
