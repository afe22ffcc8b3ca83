// The engine with its threads: the clock draws and posts every started
// output, the encoding threads write them, and what a TV or a muxer answers
// decides what an output is.
#include <gtest/gtest.h>

#include <algorithm>

extern "C" {
#include <libavutil/frame.h>
}

#include "engine_fixture.h"
#include "control/web_content_address.h"
#include "media/canvas.h"
#include "media/capture_input.h"
#include "media/player.h"
#include "stream/live_stream_ring.h"
#include "stream/muxer_output.h"
#include "stream_test_support.h"
#include "test_support.h"

namespace {

using engine_test::EngineFixture;
using engine_test::eventually;

int32_t pictures(Engine& engine, int output) {
  return engine.output(output).stream()->muxer().picturesWritten.load();
}

bool hasFailure(const std::vector<Failure>& failures, int output, const std::string& reason) {
  return std::any_of(failures.begin(), failures.end(), [&](const Failure& failure) {
    return failure.output == output && failure.reason == reason &&
           failure.audience == FailureAudience::Viewer;
  });
}

// The frame clock and the encoding thread drive output 1 from its channel
// (black here) after its pre-roll, and the stream's time keeps pace.
TEST(Engine, ClockAndEncodingThreadFeedTheStartedOutput) {
  EngineFixture f;
  ASSERT_TRUE(f.engine.start());
  Output& output = f.engine.output(1);
  ASSERT_TRUE(output.start(10));
  output.restartClock();
  ASSERT_TRUE(output.started());

  // Waits for pictures, not for a time: the deadline only guards a hang.
  ASSERT_TRUE(eventually([&] { return pictures(f.engine, 1) >= 10 + 60; }));
  f.engine.stopThreads();
  const int64_t livePictures = pictures(f.engine, 1) - 10;
  const int64_t periods = output.stream()->muxer().videoFrame->pts - 10;
  int64_t last = 0;
  EXPECT_EQ(f.engine.latestCanvas(1, last), nullptr);  // none while the engine stops
  output.stop();
  // Every live picture stands for at least one period; late ones for more.
  EXPECT_GE(periods, livePictures);

  test_support::TempDir dir;
  stream_test::writeFile((dir.path() / "engine.ts").string(),
                         stream_test::ringBytes(output.stream()->ring()));
  auto streams = stream_test::probeStreams((dir.path() / "engine.ts").string());
  ASSERT_EQ(streams.size(), 2u);
  EXPECT_EQ(streams[0]["codec_name"], "h264");
}

// A TV that refuses Play leaves its output streaming but not playing, with
// the reason beside it; a TV that accepts plays.
TEST(Engine, APlayIsPlayingOnlyWhenTheTvAcceptedIt) {
  for (const bool accepts : {false, true}) {
    SCOPED_TRACE(accepts ? "accepted" : "refused");
    EngineFixture f;
    stand_in::setTvAcceptsPlay(accepts);
    ASSERT_TRUE(f.play(1, "uuid:tv", "VLC", "Local", "/media/film.mkv", true).ok);
    Output& output = f.engine.output(1);
    output.waitForPlays();
    EXPECT_TRUE(output.started());
    EXPECT_EQ(output.rendererPlaying("uuid:tv"), accepts);
    EXPECT_EQ(hasFailure(f.failures.taken(), 1, "The TV refused the stream (SOAP 701)"), !accepts);
  }
}

// A play that comes after its output stopped (a stop right after a launch)
// is logged and plays nothing.
TEST(Engine, APlayForAStoppedOutputPlaysNothing) {
  EngineFixture f;
  Output& output = f.engine.output(2);
  output.addRenderer("uuid:tv");
  output.requestPlay();
  output.waitForPlays();
  EXPECT_TRUE(stand_in::plays().empty());
  EXPECT_FALSE(output.rendererPlaying());
  const std::vector<Failure> failures = f.failures.taken();
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].audience, FailureAudience::Log);
  EXPECT_EQ(failures[0].reason, "Attempting to stream when no live video is started");
}

// An output whose muxer does not open is not started, its TV is never told
// to play, and the launch answers why.
TEST(Engine, AMuxerThatDoesNotOpenLeavesTheOutputStoppedWithItsReason) {
  EngineFixture f;
  f.engine.output(1).stream()->muxer().openFailsForTests = true;
  const CommandResult played = f.play(1, "uuid:tv", "VLC", "Local", "/media/film.mkv", true);
  f.engine.output(1).stream()->muxer().openFailsForTests = false;
  Output& output = f.engine.output(1);
  output.waitForPlays();
  EXPECT_FALSE(played.ok);
  EXPECT_EQ(played.reason, "The live stream could not be started");
  EXPECT_FALSE(output.started());
  EXPECT_FALSE(output.active.load());
  EXPECT_FALSE(output.tvStart().waiting());
  EXPECT_TRUE(stand_in::plays().empty());
  EXPECT_TRUE(hasFailure(f.failures.taken(), 1, "The live stream could not be started"));
}

// Two TVs on two outputs at once: both are drawn and encoded, and stopping
// one leaves the other's encoding going.
TEST(Engine, TwoOutputsRunAtOnceAndStoppingOneLeavesTheOther) {
  EngineFixture f;
  ASSERT_TRUE(f.engine.start());
  ASSERT_TRUE(f.play(1, "uuid:one", "VLC", "Local", "/media/one.mkv", true).ok);
  ASSERT_TRUE(f.play(2, "uuid:two", "VLC", "Local", "/media/two.mkv", true).ok);
  ASSERT_TRUE(f.engine.output(1).started());
  ASSERT_TRUE(f.engine.output(2).started());
  const int32_t one = pictures(f.engine, 1);
  const int32_t two = pictures(f.engine, 2);
  ASSERT_TRUE(eventually(
      [&] { return pictures(f.engine, 1) > one + 30 && pictures(f.engine, 2) > two + 30; }));

  EXPECT_TRUE(f.switcher.stopTv(1, "uuid:one").ok);
  EXPECT_FALSE(f.engine.output(1).started());
  EXPECT_TRUE(f.engine.output(2).started());
  const std::vector<std::string> stops = stand_in::stops();
  EXPECT_EQ(std::count(stops.begin(), stops.end(), "uuid:two"), 0);
  const int32_t after = pictures(f.engine, 2);
  EXPECT_TRUE(eventually([&] { return pictures(f.engine, 2) > after + 30; }));
  f.engine.output(2).waitForPlays();
  EXPECT_TRUE(f.engine.output(2).rendererPlaying("uuid:two"));
}

// Two TVs that share an output: stopping one keeps the output for the other.
TEST(Engine, StoppingOneOfTwoTvsOfAnOutputKeepsItForTheOther) {
  EngineFixture f;
  ASSERT_TRUE(f.play(1, "uuid:one", "VLC", "Local", "/media/film.mkv", true).ok);
  // The second TV joins what output 1 shows.
  ASSERT_TRUE(f.play(1, "uuid:two", "VLC", "Local", "/media/film.mkv", false).ok);
  Output& output = f.engine.output(1);
  output.waitForPlays();
  EXPECT_EQ(output.renderers().size(), 2u);
  EXPECT_TRUE(output.rendererPlaying("uuid:two"));

  EXPECT_TRUE(f.switcher.stopTv(1, "uuid:one").ok);
  EXPECT_TRUE(output.started());
  EXPECT_EQ(output.renderers(), std::vector<std::string>{"uuid:two"});
  EXPECT_EQ(stand_in::stops(), std::vector<std::string>{"uuid:one"});

  EXPECT_TRUE(f.switcher.stopTv(1, "uuid:two").ok);
  EXPECT_FALSE(output.started());
}

// One off-screen browser: a web tile on a second TV is refused with the
// reason while the first shows a page; the first keeps it.
TEST(Engine, ASecondWebPageOnAnotherTvIsRefused) {
  EngineFixture f;
  ASSERT_TRUE(f.play(1, "uuid:one", "VLC", "Local", "/media/film.mkv", true).ok);
  f.tvReadsAndIntroStarts(1);
  f.switcher.mediaEnded(1);
  ASSERT_TRUE(f.play(1, "uuid:one", "CHROME", "Remote", "http://example.invalid/", false).ok);
  ASSERT_EQ(f.engine.output(1).channel(), CHANNEL_WEB);

  for (const char* type : {"CHROME", "EXTCHROME"}) {
    const CommandResult refused =
        f.play(2, "uuid:two", type, "Remote", "http://example.invalid/other", true);
    EXPECT_FALSE(refused.ok) << type;
    EXPECT_EQ(refused.reason, "The web page is playing on another TV") << type;
    EXPECT_FALSE(f.engine.output(2).started()) << type;
  }
  EXPECT_EQ(f.engine.output(1).channel(), CHANNEL_WEB);
  EXPECT_EQ(f.media.capture().webMode(), WEB_MODE_DIRECT);
  // A film on the second TV is no web page: it plays, and its start (the
  // intro once its TV reads) leaves the first TV's page where it is.
  EXPECT_TRUE(f.play(2, "uuid:two", "VLC", "Local", "/media/two.mkv", true).ok);
  f.tvReadsAndIntroStarts(2);
  EXPECT_TRUE(f.introPlaying(1));  // on the second TV's own player
  EXPECT_EQ(f.engine.output(1).channel(), CHANNEL_WEB);
  EXPECT_EQ(f.media.capture().webMode(), WEB_MODE_DIRECT);
  EXPECT_EQ(f.engine.browser().address().get(), "http://example.invalid/");
}

}  // namespace
