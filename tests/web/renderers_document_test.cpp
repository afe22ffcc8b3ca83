/*
 * Checks the JSON document that describes the renderers, the live output, the player, the web page
 * and the PC. Two tests fill a RenderersStatus by hand and compare the text made from it, so they
 * need no device; the last one sets the server's renderer list through the web_test helpers and
 * requests /renderers.json. A renderer's state word and reason are not fields of the status: they
 * are worked out from the renderer together with the output that streams to it. The middle test
 * covers those rules by changing one playing TV case by case.
 */
#include "web/renderers_document.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "command_support.h"
#include "web_servers.h"

namespace {

// The whole text is compared at once, so a key that is added, renamed or moved in the document has
// to be changed here too.
TEST(RenderersDocument, NamesEveryFactInAFixedOrder) {
  RenderersStatus status;
  RenderersStatus::Renderer watched;
  watched.id = "uuid:1";
  watched.name = "Den \"TV\"";
  watched.watched = true;
  watched.transportState = "PLAYING";
  watched.fromEvents = true;
  watched.playedSincePlay = true;
  watched.msSincePlay = 5230;
  watched.output = 1;
  // The copy keeps watched and the 5230 ms, which is why both appear again in the second object.
  // Its refusal does not make it "failed", because the output streams to uuid:1 and this renderer
  // is therefore idle.
  RenderersStatus::Renderer polled = watched;
  polled.output = -1;
  polled.id = "uuid:2";
  polled.name = "Kitchen";
  polled.transportState = "STOPPED";
  polled.fromEvents = false;
  polled.playedSincePlay = false;
  polled.refusal = "Play: 701 Transition not available";
  // Left at its defaults, this renderer gives -1 for the time since Play and for the output, and
  // an empty "via" instead of "polling".
  RenderersStatus::Renderer unknown;
  unknown.id = "uuid:3";
  unknown.name = "Hall";
  status.renderers = {watched, polled, unknown};
  // The values go by position: renderer ID, started, renderer playing, channel, intro, queued. A
  // field put in before the last of them would shift them. tvRead stays false, so the first
  // renderer is "starting" although its transport state is PLAYING.
  status.output = {"uuid:1", true, true, "player", false, "VLC"};
  status.output.playerState = "Playing";
  status.output.volume = 60;
  // The same tile appears twice in the document, under the renderer that the output streams to and
  // under the output itself; the other renderers get an empty one.
  status.output.tile = {"Holiday \"Film\"", "images/holiday.jpg", "film", "-1204", 7};
  status.player.exists = true;
  status.player.state = "Playing";
  status.player.kind = "Movie";
  status.player.local = false;
  status.player.pictures = true;
  status.player.timeMs = 1500;
  status.player.lengthMs = 60000;
  status.player.seekable = true;
  status.player.canPause = true;
  status.player.resumedFromMs = 19000;
  status.player.volume = 60;
  // Only the last text of each track reaches the document; the number and the path before it do
  // not.
  status.player.tracks.audio = {{1, "", "English"}, {2, "", "Director \"cut\""}};
  status.player.tracks.audioIndex = 1;
  status.player.tracks.subtitles = {{-1, "/films/a.srt", "a.srt"}};
  status.web.browser = true;
  status.desktop = true;
  EXPECT_EQ(renderersDocumentText(status),
            "{\"renderers\":["
            "{\"idx\":\"uuid:1\",\"label\":\"Den \\\"TV\\\"\",\"watched\":true,"
            "\"transportState\":\"PLAYING\",\"via\":\"events\",\"playedSincePlay\":true,"
            "\"msSincePlay\":5230,\"refusal\":\"\",\"output\":1,\"channel\":\"player\","
            "\"playerState\":\"Playing\",\"state\":\"starting\",\"reason\":\"\","
            "\"tile\":{\"title\":\"Holiday \\\"Film\\\"\",\"image\":\"images/holiday.jpg\","
            "\"kind\":\"film\",\"media\":\"-1204\",\"launch\":7}},"
            "{\"idx\":\"uuid:2\",\"label\":\"Kitchen\",\"watched\":true,"
            "\"transportState\":\"STOPPED\",\"via\":\"polling\",\"playedSincePlay\":false,"
            "\"msSincePlay\":5230,\"refusal\":\"Play: 701 Transition not available\","
            "\"output\":-1,\"channel\":\"\",\"playerState\":\"\","
            "\"state\":\"idle\",\"reason\":\"\","
            "\"tile\":{\"title\":\"\",\"image\":\"\",\"kind\":\"\",\"media\":\"\","
            "\"launch\":0}},"
            "{\"idx\":\"uuid:3\",\"label\":\"Hall\",\"watched\":false,"
            "\"transportState\":\"\",\"via\":\"\",\"playedSincePlay\":false,"
            "\"msSincePlay\":-1,\"refusal\":\"\",\"output\":-1,\"channel\":\"\","
            "\"playerState\":\"\",\"state\":\"idle\",\"reason\":\"\","
            "\"tile\":{\"title\":\"\",\"image\":\"\",\"kind\":\"\",\"media\":\"\","
            "\"launch\":0}}],"
            "\"output\":{\"renderer\":\"uuid:1\",\"started\":true,\"rendererPlaying\":true,"
            "\"channel\":\"player\",\"intro\":false,\"queued\":\"VLC\","
            "\"waitingForTv\":false,\"tvRead\":false,\"tvStartTimedOut\":false,"
            "\"playAfterIntro\":false,"
            "\"tile\":{\"title\":\"Holiday \\\"Film\\\"\",\"image\":\"images/holiday.jpg\","
            "\"kind\":\"film\",\"media\":\"-1204\",\"launch\":7},\"volume\":60},"
            "\"player\":{\"exists\":true,\"state\":\"Playing\",\"kind\":\"Movie\",\"local\":false,"
            "\"pictures\":true,\"startPending\":false,\"startFailed\":false,\"failure\":\"\","
            "\"timeMs\":1500,\"lengthMs\":60000,\"seekable\":true,\"canPause\":true,"
            "\"resumedFromMs\":19000,\"volume\":60,"
            "\"audioTracks\":[\"English\",\"Director \\\"cut\\\"\"],\"audioTrack\":1,"
            "\"subtitles\":[\"a.srt\"],\"subtitle\":-1},"
            "\"web\":{\"browser\":true,\"installed\":false,\"controller\":false,\"pictures\":false},"
            "\"pc\":{\"desktop\":true}}");
}

// One state word and one reason per renderer, for the TV the live output
// streams to; every other TV is idle.
TEST(RenderersDocument, EachRendererHasOneStateWordAndAReason) {
  // One change to a TV that plays normally, with the state word and reason expected afterwards;
  // the description is shown when a check fails.
  struct Case {
    const char* what;
    std::function<void(RenderersStatus&, RenderersStatus::Renderer&)> change;
    std::string state;
    std::string reason;
  };
  // The callbacks leave the argument they do not use unnamed. Whatever a case does not change
  // keeps the values set in the loop below: output started, stream read, TV watched and PLAYING.
  const std::vector<Case> cases = {
      {"not the output's TV", [](auto&, auto& tv) { tv.id = "uuid:other"; }, "idle", ""},
      {"told to play, waiting for its first read",
       [](auto& s, auto&) { s.output.tvRead = false; s.output.waitingForTv = true; },
       "starting", ""},
      {"PLAYING but not read yet", [](auto& s, auto&) { s.output.tvRead = false; }, "starting",
       ""},
      {"PLAYING and reading", [](auto&, auto&) {}, "playing", ""},
      {"paused with its remote", [](auto&, auto& tv) { tv.transportState = "PAUSED_PLAYBACK"; },
       "paused", ""},
      {"stopped with its remote", [](auto&, auto& tv) { tv.transportState = "STOPPED"; },
       "stopped", ""},
      {"stopped from Morvext", [](auto& s, auto&) { s.output.started = false; }, "stopped", ""},
      {"its connection gone and no answer", [](auto&, auto& tv) { tv.gone = true; }, "gone",
       "The TV went away"},
      {"no read within the start timeout",
       [](auto& s, auto& tv) {
         // The timeout alone does not decide. With playedSincePlay false the start has failed; the
         // next case differs only in leaving it true, and the same STOPPED then counts as a normal
         // stop without a reason.
         s.output.tvRead = false;
         s.output.tvStartTimedOut = true;
         tv.transportState = "STOPPED";
         tv.playedSincePlay = false;
       },
       "failed", "The TV has not started"},
      {"it played without a read seen, then stopped with its remote",
       [](auto& s, auto& tv) {
         s.output.tvRead = false;
         s.output.tvStartTimedOut = true;
         tv.transportState = "STOPPED";
       },
       "stopped", ""},
      {"Play refused with a UPnP error",
       [](auto&, auto& tv) {
         // The transport state is still PLAYING here, so the refusal outweighs it. The reason is
         // built from the code, and the refusal text is not shown.
         tv.refusal = "Play: Transition not available";
         tv.refusalCode = 701;
       },
       "failed", "The TV refused the stream (SOAP 701)"},
      {"Play never answered", [](auto&, auto& tv) { tv.failure = "The TV did not answer"; },
       "failed", "The TV did not answer"},
      {"it left the network and came back, not told to play since",
       [](auto&, auto& tv) {
         // Told to play but no longer watched is what marks a TV that was lost and came back; the
         // next case has both flags set and plays.
         tv.toldToPlay = true;
         tv.watched = false;
         tv.transportState = "";
       },
       "stopped", "The TV went away and came back"},
      {"told to play and watched", [](auto&, auto& tv) { tv.toldToPlay = true; }, "playing", ""},
      {"the second output's TV, which plays",
       [](auto& s, auto&) {
         // The copy must come before the reset, as it carries the TV's ID and its read flag over
         // to the second output. The first output then streams to another TV, so the state can
         // only come from the second.
         s.secondOutput = s.output;
         s.output = {};
         s.output.rendererId = "uuid:other";
         s.output.started = true;
       },
       "playing", ""},
      {"the second output's TV, stopped while the first plays on",
       [](auto& s, auto&) {
         // The TV still reports PLAYING, yet its own output has ended, and that decides the word
         // even while the first output goes on.
         s.secondOutput = s.output;
         s.secondOutput.started = false;
         s.output.rendererId = "uuid:other";
       },
       "stopped", ""},
      {"the page kept crashing",
       [](auto& s, auto&) { s.output.reason = "The page kept crashing"; }, "playing",
       "The page kept crashing"},
      {"the recording of what it shows failed",
       [](auto& s, auto&) {
         // A reason set on the output is passed on without changing the state word: the TV goes on
         // playing.
         s.output.recordingReason = "The recording could not be saved: the disk is full";
       },
       "playing", "The recording could not be saved: the disk is full"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RenderersStatus status;
    status.output.rendererId = "uuid:tv";
    status.output.started = true;
    status.output.rendererPlaying = true;
    status.output.tvRead = true;
    RenderersStatus::Renderer tv;
    tv.id = "uuid:tv";
    tv.watched = true;
    tv.transportState = "PLAYING";
    tv.playedSincePlay = true;
    // The change must run before the next line, because the vector holds a copy of the TV and
    // would miss anything altered later.
    c.change(status, tv);
    status.renderers = {tv};
    const RendererWords words = rendererWords(status, tv);
    EXPECT_EQ(words.state, c.state);
    EXPECT_EQ(words.reason, c.reason);
    const std::string document = renderersDocumentText(status);
    // State and reason stand side by side only in a renderer's object; the player's state is
    // followed by its kind, so it cannot match by accident.
    EXPECT_NE(document.find("\"state\":\"" + c.state + "\",\"reason\":\"" + c.reason + "\""),
              std::string::npos)
        << document;
  }
}

// Served beside the status document, which it leaves as it was.
TEST(RenderersDocument, ServedAsJsonWithTheListedRenderersAndNothingPlaying) {
  web_test::showRenderers({{"TV One (DMR)", "uuid:1"}});
  const web_test::Reply reply = web_test::get("/renderers.json");
  EXPECT_TRUE(reply.wellFormed);
  EXPECT_EQ(reply.headers.at("Content-Type"), "application/json");
  EXPECT_EQ(reply.headers.at("Cache-Control"), "no-transform,public,max-age=0,s-maxage=0");
  // The label ends where the parenthesis begins, and the space before it stays: "TV One (DMR)"
  // becomes "TV One ".
  EXPECT_TRUE(reply.body.starts_with(
      "{\"renderers\":[{\"idx\":\"uuid:1\",\"label\":\"TV One \",\"watched\":false,"
      "\"transportState\":\"\",\"via\":\"\","))
      << reply.body;
  EXPECT_NE(reply.body.find("\"output\":{\"renderer\":\"\",\"started\":false,"), std::string::npos)
      << reply.body;
  EXPECT_NE(reply.body.find("\"pc\":{\"desktop\":false}}"), std::string::npos) << reply.body;

  // No renderer hides the ones after it, whatever its name, nor does a gap.
  RendererList list{};
  // Cutting "(x" at its parenthesis would leave nothing, so the whole name is kept. The byte 0xFF
  // is never valid in UTF-8, and that renderer is labelled with its ID.
  fillRendererList(list, {{"(x", "uuid:1"}, {"gap", "uuid:gap"}, {"\xff", "uuid:3"}});
  // An empty ID turns the middle slot into a gap; the entry after it must still be listed.
  list.ids[1][0] = '\0';
  web_test::listRenderers(list);
  const std::string body = web_test::get("/renderers.json").body;
  EXPECT_NE(body.find("{\"idx\":\"uuid:1\",\"label\":\"(x\","), std::string::npos) << body;
  EXPECT_NE(body.find("{\"idx\":\"uuid:3\",\"label\":\"uuid:3\","), std::string::npos) << body;
  EXPECT_EQ(body.find("uuid:gap"), std::string::npos) << body;
  // Empties the list again, so that later tests do not find these renderers.
  web_test::showRenderers({});
}

}  // namespace
