// The order of a forced play: the output starts and its TV is told to play
// at once; the intro waits for the TV's first read (or the start timeout);
// the queued tile follows the intro; and what the TV's remote does.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "call_log.h"
#include "control/channels.h"
#include "control/tv_remote.h"
#include "control/tv_start.h"
#include "core/settings.h"
#include "media/capture_input.h"
#include "media/frame_store.h"
#include "platform/clock.h"
#include "test_media.h"

namespace {

const std::string kIntroMedia = "setMedia(0,Video/intro.ts,Local,Header)";

int count(const std::vector<std::string>& log, const std::string& call) {
  return static_cast<int>(std::count(log.begin(), log.end(), call));
}

bool eventually(const std::function<bool()>& condition) {
  const int64_t deadline = clockMs() + 10000;
  while (!condition() && clockMs() < deadline) sleepMs(2);
  return condition();
}

void select(const std::string& type, const std::string& location, const std::string& params,
            bool force) {
  testMedia().capture().closeWaitWindow();
  selectChannel(1, 0, type, location, params, "", "", 1, force);
}

class TvStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    freshMedia();
    resetChannels();
    calls::setOutputStarted(1, false);
    calls::setRendererPlaying(1, false);
    Settings settings;
    settings.tvStartTimeoutS = 1;
    setSettings(settings);
    calls::taken();
  }
  void TearDown() override {
    resetChannels();
    setSettings(Settings{});
  }
  std::vector<std::string> log;
  // Everything recorded so far, kept for the whole test.
  const std::vector<std::string>& all() {
    for (std::string& call : calls::taken()) log.push_back(std::move(call));
    return log;
  }
};

TEST_F(TvStartTest, TheIntroStartsWhenTheTvReadsOrItsTimeRunsOut) {
  struct Case {
    const char* name;
    bool tvReads;
  };
  for (const Case c : {Case{"the TV's first read", true}, Case{"the start timeout", false}}) {
    SCOPED_TRACE(c.name);
    SetUp();
    log.clear();
    select("VLC", "Local", "/media/film.mkv", true);
    // Waiting: counted as in its intro, the TV already told, no intro yet.
    EXPECT_TRUE(introActive(1));
    EXPECT_TRUE(waitingForTv(1));
    EXPECT_EQ(count(all(), "requestRendererPlay(1)"), 1);
    EXPECT_EQ(count(all(), kIntroMedia), 0);

    if (c.tvReads) tvStartedReading(1);
    ASSERT_TRUE(eventually([&] { return count(all(), kIntroMedia) == 1; }));
    EXPECT_FALSE(waitingForTv(1));
    EXPECT_TRUE(introActive(1));
    EXPECT_EQ(tvHasRead(1), c.tvReads);
    EXPECT_EQ(tvStartTimedOut(1), !c.tvReads);

    onMediaEnded(1);  // the intro's end
    EXPECT_FALSE(introActive(1));
    EXPECT_EQ(count(all(), "setMedia(0,/media/film.mkv,Local,Movie)"), 1);
    EXPECT_EQ(count(all(), "requestRendererPlay(1)"), 1) << "Play is sent once";
  }
}

TEST_F(TvStartTest, ARequestWhileWaitingIsQueuedAndPlaysAfterTheIntro) {
  select("VLC", "Local", "/media/film.mkv", true);
  select("CHROME", "Remote", "http://example.invalid/page", false);
  EXPECT_EQ(count(all(), "setWebContentAddress(http://example.invalid/page)"), 0);
  EXPECT_EQ(queuedRequest(1).data, "http://example.invalid/page");
  // An end report that comes while the TV has not read is not the intro's.
  onMediaEnded(1);
  EXPECT_TRUE(waitingForTv(1));
  EXPECT_TRUE(queuedRequest(1).pending);

  tvStartedReading(1);
  ASSERT_TRUE(eventually([&] { return count(all(), kIntroMedia) == 1; }));
  onMediaEnded(1);
  EXPECT_EQ(count(all(), "setWebContentAddress(http://example.invalid/page)"), 1);
  EXPECT_EQ(channelOf(1), CHANNEL_WEB);
}

TEST_F(TvStartTest, AStopOrANewPlayEndsTheWaitForGood) {
  select("VLC", "Local", "/media/film.mkv", true);
  stopChannel(1, 0);
  EXPECT_FALSE(introActive(1));
  EXPECT_FALSE(waitingForTv(1));
  tvStartedReading(1);
  sleepMs(1500);  // past the start timeout too
  EXPECT_EQ(count(all(), kIntroMedia), 0);

  // A second forced play while the first waits: one intro, after the read.
  select("VLC", "Local", "/media/first.mkv", true);
  select("VLC", "Local", "/media/second.mkv", true);
  tvStartedReading(1);
  ASSERT_TRUE(eventually([&] { return count(all(), kIntroMedia) == 1; }));
  sleepMs(1500);
  EXPECT_EQ(count(all(), kIntroMedia), 1);
  onMediaEnded(1);
  EXPECT_EQ(count(all(), "setMedia(0,/media/second.mkv,Local,Movie)"), 1);
}

TEST_F(TvStartTest, PlayAfterIntroKeepsTheOldOrder) {
  Settings settings;
  settings.playAfterIntro = true;
  setSettings(settings);
  select("VLC", "Local", "/media/film.mkv", true);
  EXPECT_EQ(count(all(), kIntroMedia), 1);
  EXPECT_FALSE(waitingForTv(1));
  EXPECT_EQ(count(all(), "requestRendererPlay(1)"), 0);
  onMediaEnded(1);
  EXPECT_EQ(count(all(), "setMedia(0,/media/film.mkv,Local,Movie)"), 1);
  EXPECT_EQ(count(all(), "requestRendererPlay(1)"), 1);
}

TEST_F(TvStartTest, TheTvsRemotePausesAFileAndNotALiveSource) {
  const std::string pause = "requestControl(0,2)";
  const std::string resume = "requestControl(0,1)";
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
    SetUp();
    log.clear();
    select("VLC", "Local", "/media/first.mkv", true);
    tvStartedReading(1);
    ASSERT_TRUE(eventually([&] { return count(all(), kIntroMedia) == 1; }));
    // The remote during the intro does not pause what follows it.
    rendererTransportChanged("uuid:tv", "PAUSED_PLAYBACK");
    EXPECT_EQ(count(all(), pause), 0);
    onMediaEnded(1);
    select(c.type, c.location, "/media/film.mkv", false);

    rendererTransportChanged(c.uuid, "PAUSED_PLAYBACK");
    EXPECT_EQ(count(all(), pause), c.pauses ? 1 : 0);
    rendererTransportChanged(c.uuid, "PLAYING");
    EXPECT_EQ(count(all(), resume), c.pauses ? 1 : 0);
    // A PLAYING that follows no pause of the TV's resumes nothing.
    rendererTransportChanged(c.uuid, "PLAYING");
    EXPECT_EQ(count(all(), resume), c.pauses ? 1 : 0);
  }
}

}  // namespace
