#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "call_log.h"
#include "control/channels.h"
#include "control/tv_start.h"
#include "media/audio_sync_ring.h"
#include "media/capture_input.h"
#include "media/frame_store.h"
#include "platform/clock.h"
#include "test_media.h"

namespace {

const std::string kIntroMedia = "setMedia(0,Video/intro.ts,Local,Header)";

bool made(const std::vector<std::string>& log, const std::string& call) {
  return std::find(log.begin(), log.end(), call) != log.end();
}

// The intro starts on the TV start wait's thread once the TV reads.
void tvReadsAndIntroStarts() {
  tvStartedReading(1);
  // The intro starts on the wait's own thread, after the wait has ended: the
  // switch is ready once the intro's media is set (or the next case's log
  // would get it on a slow machine).
  const int64_t deadline = clockMs() + 5000;
  for (;;) {
    const std::vector<std::string> log = calls::taken();
    if (std::find(log.begin(), log.end(), kIntroMedia) != log.end() || clockMs() > deadline) break;
    sleepMs(1);
  }
}

struct Request {
  std::string type;
  std::string location;
  std::string params;
  bool force;
};

// Each request comes after the short wait window the previous switch opened
// (every channel start stops the web-capture controller, which opens one).
void select(const Request& r) {
  testMedia().capture().closeWaitWindow();
  selectChannel(1, 2, r.type, r.location, r.params, "title", "name", 1, r.force);
}

// State before the request under test.
enum class Before { Idle, IntroPlaying, Streaming };

void prepare(Before before) {
  resetChannels();
  calls::setOutputStarted(1, false);
  calls::setRendererPlaying(1, false);
  if (before == Before::IntroPlaying) {
    select({"VLC", "Local", "/media/first.mkv", true});
    tvReadsAndIntroStarts();
  } else if (before == Before::Streaming) {
    select({"VLC", "Local", "/media/first.mkv", true});
    tvReadsAndIntroStarts();
    onMediaEnded(1);
    calls::setRendererPlaying(1, true);
  }
  calls::taken();
}

// A switch is judged by what it leaves (channel, queue, sound) and by the
// calls that must, or must not, have been made; their order is the
// switcher's own business.
struct SwitchCase {
  const char* name;
  Before before;
  std::function<void()> action;
  std::vector<std::string> madeCalls;
  std::vector<std::string> notMadeCalls;
  bool activeAfter;
  int channelAfter;
  std::string queuedAfter;  // "" when nothing is queued
  float gainAfter;  // kSoundAsBefore: no channel started, the sound is not judged
  bool syncAfter;
};

constexpr float kSoundAsBefore = -1.0f;

class ChannelSwitchTest : public ::testing::Test {
 protected:
  void SetUp() override { freshMedia(); }
};

TEST_F(ChannelSwitchTest, RequestsSwitchQueueOrRestartAsTheRulesSay) {
  const std::vector<SwitchCase> cases = {
      {"forced request on an idle output starts it, tells the TV and queues the file",
       Before::Idle, [] { select({"VLC", "Local", "/media/film.mkv", true}); },
       {"setOutputRenderer(1,2)", "startOutput(1)", "requestRendererPlay(1)"},
       {kIntroMedia, "stopOutput(1)"}, true, CHANNEL_PLAYER, "VLC|Local|/media/film.mkv",
       kSoundAsBefore, false},
      {"forced request while streaming stops the output first", Before::Streaming,
       [] { select({"VLC", "Local", "/media/film.mkv", true}); },
       {"stopOutput(1)", "startOutput(1)", "requestRendererPlay(1)"}, {kIntroMedia}, true,
       CHANNEL_PLAYER, "VLC|Local|/media/film.mkv", kSoundAsBefore, true},
      {"second forced request during the intro restarts and waits for the TV again",
       Before::IntroPlaying, [] { select({"VLC", "Local", "/media/second.mkv", true}); },
       {"stopPlayer(0)", "stopOutput(1)", "startOutput(1)", "requestRendererPlay(1)"},
       {kIntroMedia}, true, CHANNEL_PLAYER, "VLC|Local|/media/second.mkv", kSoundAsBefore,
       false},
      {"request during the intro replaces the queued one", Before::IntroPlaying,
       [] { select({"VLC", "Remote", "http://127.0.0.1:1/a.ts", false}); }, {},
       {"stopPlayer(0)"}, true, CHANNEL_PLAYER, "VLC|Remote|http://127.0.0.1:1/a.ts", 0.125f,
       false},
      {"end of the intro starts the queued request; the TV is not told again",
       Before::IntroPlaying, [] { onMediaEnded(1); },
       {"setMedia(0,/media/first.mkv,Local,Movie)", "requestStart(0)"},
       {"requestRendererPlay(1)"}, false, CHANNEL_PLAYER, "", 1.0f, true},
      {"non-forced local request while streaming switches at once", Before::Streaming,
       [] { select({"VLC", "Local", "/media/other.mkv", false}); },
       {"stopPlayer(0)", "setMedia(0,/media/other.mkv,Local,Movie)", "requestStart(0)"},
       {"stopOutput(1)", "requestRendererPlay(1)"}, false, CHANNEL_PLAYER, "", 1.0f, true},
      {"a remote address keeps its location through the switch", Before::Streaming,
       [] { select({"VLC", "Remote", "http://127.0.0.1:1/live.ts", false}); },
       {"setMedia(0,http://127.0.0.1:1/live.ts,Remote,Movie)", "requestStart(0)"}, {}, false,
       CHANNEL_PLAYER, "", 1.0f, true},
      {"CHROME starts the direct web channel", Before::Streaming,
       [] { select({"CHROME", "Remote", "http://example.invalid/page", false}); },
       {"stopPlayer(0)", "setWebContentAddress(http://example.invalid/page)"},
       {"stopOutput(1)"}, false, CHANNEL_WEB, "", 1.0f, true},
      {"any other type starts the external browser channel", Before::Streaming,
       [] { select({"EXTCHROME", "Remote", "http://example.invalid/page", false}); },
       {"stopPlayer(0)"}, {"setWebContentAddress(http://example.invalid/page)"}, false,
       CHANNEL_WEB, "", 1.0f, true},
      {"end of media without a queued request changes nothing", Before::Streaming,
       [] { onMediaEnded(1); }, {}, {"stopPlayer(0)", "requestStart(0)"}, false,
       CHANNEL_PLAYER, "", 1.0f, true},
      {"stop stops output, player and renderer state", Before::Streaming,
       [] { stopChannel(1, 2); },
       {"stopOutput(1)", "stopPlayer(0)", "setDlnaStateText(STOPPED)"}, {}, false,
       CHANNEL_PLAYER, "", 1.0f, true},
  };
  for (const SwitchCase& c : cases) {
    SCOPED_TRACE(c.name);
    prepare(c.before);
    c.action();
    const std::vector<std::string> log = calls::taken();
    for (const std::string& call : c.madeCalls) EXPECT_TRUE(made(log, call)) << call;
    for (const std::string& call : c.notMadeCalls) EXPECT_FALSE(made(log, call)) << call;
    EXPECT_EQ(introActive(1), c.activeAfter);
    EXPECT_EQ(channelOf(1), c.channelAfter);
    QueuedRequest q = queuedRequest(1);
    EXPECT_EQ(q.pending ? q.type + "|" + q.location + "|" + q.data : "", c.queuedAfter);
    EXPECT_FALSE(
        testMedia().player(0).sound().audioEnabled());  // sound waits for the first picture
    if (c.gainAfter != kSoundAsBefore) {
      EXPECT_FLOAT_EQ(testMedia().player(0).sound().audioGain(), c.gainAfter);
      EXPECT_EQ(testMedia().player(0).sound().syncModeOn(), c.syncAfter);
    }
  }
}

TEST_F(ChannelSwitchTest, WebChannelsSetTheirWebMode) {
  prepare(Before::Streaming);
  select({"CHROME", "Remote", "http://example.invalid/", false});
  EXPECT_EQ(testMedia().capture().webMode(), WEB_MODE_DIRECT);
  select({"EXTCHROME", "Remote", "http://example.invalid/", false});
  EXPECT_EQ(testMedia().capture().webMode(), WEB_MODE_EXTERNAL);
}

}  // namespace
