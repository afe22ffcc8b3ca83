#include "web/launch_command.h"

#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "command_support.h"
#include "content/media_id_registry.h"
#include "control/switcher.h"
#include "core/server_context.h"
#include "dlna/dlna.h"
#include "media/media_sources.h"
#include "stream/recording.h"
#include "test_support.h"
#include "web/command_api.h"
#include "web/recordings_list.h"
#include "web/web_context.h"

namespace fs = std::filesystem;

namespace {

using web_test::MessageBoxes;

// The launch memory of the commands run here.
LaunchCommands& launches() { return web_test::testContext().launches; }

std::string run(const std::string& commandText) {
  HttpRequest request;
  runCommand(web_test::testContext(), request, commandText);
  return request.answer;
}

// A launch command whose first field is FIELD; the other seven name
// nothing (no rule, no renderer).
std::string launchWith(const std::string& field) {
  std::string text = "cmd=playtile&PL&" + field;
  for (int i = 0; i < 7; ++i) text += "&PL&x=PL=y";
  return text;
}

// Joins the fields as given, without filling up. The callers pass eight, the same number
// launchWith produces.
std::string launchFields(const std::vector<std::string>& fields) {
  std::string text = "cmd=playtile";
  for (const std::string& field : fields) text += "&PL&" + field;
  return text;
}

TEST(LaunchCommand, FieldRulesSetTheLaunchSettings) {
  using Change = std::function<void(LaunchSettings&)>;
  const struct {
    const char* field;
    Change change;
  } cases[] = {
      {"playaudio=PL=DS", [](LaunchSettings& s) { s.audioCaptureMode = 2; }},
      {"playaudio=PL=CA16BIT", [](LaunchSettings& s) { s.audioCaptureMode = 4; s.audio16Bit = true; }},
      {"playaudio=PL=CA", [](LaunchSettings& s) { s.audioCaptureMode = 4; }},
      {"playaudio=PL=CAxyz", [](LaunchSettings& s) { s.audioCaptureMode = 4; }},
      {"playaudio=PL=MM", [](LaunchSettings& s) { s.audioCaptureMode = 3; }},
      {"playaudio=PL=XX", [](LaunchSettings&) {}},
      {"playvideo=PL=DX", [](LaunchSettings& s) { s.videoCaptureMode = 2; }},
      {"playvideo=PL=GDI", [](LaunchSettings& s) { s.videoCaptureMode = 4; }},
      {"playvideo=PL=GD", [](LaunchSettings& s) { s.videoCaptureMode = 4; }},
      {"playvideo=PL=GL", [](LaunchSettings& s) { s.videoCaptureMode = 3; }},
      {"playcmd=PL=CHROME", [](LaunchSettings& s) { s.command = "CHROME"; }},
      {"playparams=PL=http://a.example/x y", [](LaunchSettings& s) { s.params = "http://a.example/x y"; }},
      {"playexe=PL=Remote", [](LaunchSettings& s) { s.program = "Remote"; }},
      {"playname=PL=Film", [](LaunchSettings& s) { s.name = "Film"; }},
      {"playwintitle=PL=Window", [](LaunchSettings& s) { s.windowTitle = "Window"; }},
      {"playname=PL=", [](LaunchSettings& s) { s.name = ""; }},
      {"playnameX=PL=Film", [](LaunchSettings&) {}},
      {"playon=PL=ipad", [](LaunchSettings&) {}},
  };
  for (const auto& c : cases) {
    launches().reset();
    LaunchSettings expected;
    expected.name = "before";
    c.change(expected);
    // A name set before shows whether the field cleared or kept it.
    ASSERT_EQ(run(launchWith("playname=PL=before")), "OK");
    EXPECT_EQ(run(launchWith(c.field)), "OK") << c.field;
    const LaunchSettings got = launches().settings();
    EXPECT_EQ(got.audioCaptureMode, expected.audioCaptureMode) << c.field;
    EXPECT_EQ(got.audio16Bit, expected.audio16Bit) << c.field;
    EXPECT_EQ(got.videoCaptureMode, expected.videoCaptureMode) << c.field;
    EXPECT_EQ(got.command, expected.command) << c.field;
    EXPECT_EQ(got.params, expected.params) << c.field;
    EXPECT_EQ(got.program, expected.program) << c.field;
    EXPECT_EQ(got.name, expected.name) << c.field;
    EXPECT_EQ(got.windowTitle, expected.windowTitle) << c.field;
  }
}

TEST(LaunchCommand, SettingsLastUntilNamedAndIpadStopsTheFields) {
  launches().reset();
  EXPECT_EQ(run(launchFields({"playaudio=PL=MM", "playvideo=PL=DX", "playcmd=PL=VLC",
                              "playparams=PL=/a.mkv", "playexe=PL=Local", "playname=PL=A",
                              "playwintitle=PL=T", "x=PL=y"})),
            "OK");
  EXPECT_EQ(run(launchFields({"playcmd=PL=CHROME", "playon=PL=ipad", "playparams=PL=/b.mkv",
                              "playaudio=PL=DS", "x=PL=y", "x=PL=y", "x=PL=y", "x=PL=y"})),
            "OK");
  const LaunchSettings got = launches().settings();
  EXPECT_EQ(got.command, "CHROME");
  EXPECT_EQ(got.params, "/a.mkv");
  EXPECT_EQ(got.program, "Local");
  EXPECT_EQ(got.audioCaptureMode, 3);
  EXPECT_EQ(got.videoCaptureMode, 2);
}

TEST(LaunchCommand, ARefusedCommandChangesNoSetting) {
  launches().reset();
  MessageBoxes boxes;
  const std::string text = launchFields({"playcmd=PL=CHROME", "playparams=PL=" + std::string(256, 'a'),
                                         "x=PL=y", "x=PL=y", "x=PL=y", "x=PL=y", "x=PL=y", "x=PL=y"});
  EXPECT_EQ(run(text), "500");
  EXPECT_TRUE(boxes.take().empty());  // refused in the log, not in a box
  EXPECT_EQ(launches().settings().command, "");
  // 255 characters fit.
  EXPECT_EQ(run(launchWith("playparams=PL=" + std::string(255, 'a'))), "OK");
  EXPECT_EQ(launches().settings().params, std::string(255, 'a'));
}

// Leaves the object open: devicesDocument appends the closing brace with the separator or the end
// of the list. A playing device differs in its class and has the extra "label2".
std::string entry(const std::string& label, const std::string& id, bool playing) {
  return "{\"name\": \"external\",\"icon\" : \"./images/device-icons/device-02.svg\","
         "\"iconHighlighted\" : \"./images/device-icons/device-02.svg\",\"label\" : \"" +
         label + "\"," +
         (playing ? "\"class\" : \"devicesPlaying\",\"label2\" : \"testing\","
                  : "\"class\" : \"devices\",") +
         "\"idx\" : \"" + id + "\"";
}

std::string devicesDocument(const std::string& dlnaState, bool secondPlaying) {
  return "{\"recordState\":\"disabled\",\"signedIn\":\"true\",\"dlnaState\":\"" + dlnaState +
         "\",\"vlcState\":\"NothingSpecial\",\"vlcMediaType\":\"None\",\"devices\":[" +
         entry("(x", "uuid:1", false) + "}," + entry("TV Two", "uuid:2", secondPlaying) + "}]}";
}

// Plays on a renderer of the list, again on the same one, and stops it; the
// output streams without any network (the renderer is never told to play
// before the intro clip ends, and no player runs it here).
TEST(LaunchCommand, PlaysOnAndStopsTheRendererItNames) {
  // The switch looks for the browser windows in a runtime folder of its own.
  test_support::TempDir runtime;
  setenv("XDG_RUNTIME_DIR", runtime.str().c_str(), 1);
  web_test::mainServerPort();
  serverContext().recordState = -1;
  launches().reset();
  Output& output = web_test::testSwitcher().engine().output(1);
  // A first renderer whose name starts with "(" hides nothing after it.
  web_test::showRenderers({{"(x", "uuid:1"}, {"TV Two", "uuid:2"}});
  MessageBoxes boxes;

  EXPECT_EQ(run(launchFields({"playcmd=PL=VLC", "playexe=PL=Remote",
                              "playparams=PL=http://streams.example/a.m3u8", "playname=PL=N",
                              "playwintitle=PL=W", "playaudio=PL=CA", "playon=PL=uuid:2",
                              "playcmd=PL=CHROME"})),
            "OK");
  EXPECT_EQ(launches().settings().currentDeviceId, "uuid:2");
  EXPECT_EQ(launches().settings().command, "VLC");  // nothing after the renderer counts
  EXPECT_TRUE(output.started());
  EXPECT_EQ(output.rendererId(), "uuid:2");
  EXPECT_TRUE(output.active.load());
  QueuedRequest queued = output.queued();
  EXPECT_TRUE(queued.pending);
  EXPECT_EQ(queued.data, "http://streams.example/a.m3u8");
  EXPECT_EQ(queued.type, "VLC");
  EXPECT_EQ(queued.location, "Remote");
  EXPECT_EQ(run("cmd=vlcPLAY"), "INHEADER");
  EXPECT_EQ(run("cmd=vlcPAUSE"), "INHEADER");
  EXPECT_EQ(run("cmd=vlcSTOP"), "OK");
  // A player command may name its TV; one that plays nothing is told so.
  EXPECT_EQ(run("cmd=vlcPAUSE&playon=uuid:2"), "INHEADER");
  EXPECT_EQ(run("cmd=vlcPAUSE&playon=uuid:1"), "FAIL: The TV plays nothing from Morvext");
  EXPECT_EQ(web_test::get("/devices.json").body, devicesDocument("", true));

  // The same renderer again (after the short wait window the last switch
  // opened): no restart, the new media waits for the intro. A local-media id
  // becomes its path, in the settings too.
  web_test::media().capture().closeWaitWindow();
  const std::string id = mediaIdText(registerMediaPath("/media/Film One.mkv"));
  EXPECT_EQ(run(launchFields({"playexe=PL=Local", "playparams=PL=" + id, "x=PL=y", "x=PL=y",
                              "x=PL=y", "x=PL=y", "x=PL=y", "playon=PL=uuid:2"})),
            "OK");
  queued = output.queued();
  EXPECT_EQ(queued.data, "/media/Film One.mkv");
  EXPECT_EQ(queued.location, "Local");
  EXPECT_EQ(launches().settings().params, "/media/Film One.mkv");
  EXPECT_TRUE(boxes.take().empty());

  // An id nobody registered cannot play: said so, nothing switched.
  const std::string unknown = launchFields({"playparams=PL=123", "x=PL=y", "x=PL=y", "x=PL=y",
                                            "x=PL=y", "x=PL=y", "x=PL=y", "playon=PL=uuid:1"});
  EXPECT_EQ(run(unknown), "500");
  EXPECT_TRUE(boxes.take().empty());
  EXPECT_EQ(output.rendererId(), "uuid:2");

  // The browsers show web pages only: another scheme is refused, nothing
  // switched.
  for (const char* command : {"CHROME", "EXTCHROME"}) {
    const std::string script =
        launchFields({std::string("playcmd=PL=") + command, "playparams=PL=javascript:alert(1)",
                      "x=PL=y", "x=PL=y", "x=PL=y", "x=PL=y", "x=PL=y", "playon=PL=uuid:1"});
    EXPECT_EQ(run(script), "500") << command;
    EXPECT_TRUE(boxes.take().empty()) << command;  // refused in the log, not in a box
    EXPECT_EQ(output.rendererId(), "uuid:2");
  }

  // A TV that is not on the list is refused, and nothing changes.
  const std::string absent = launchFields({"playcmd=PL=CHROME", "playon=PL=uuid:9", "x=PL=y",
                                           "x=PL=y", "x=PL=y", "x=PL=y", "x=PL=y", "x=PL=y"});
  const std::string commandBefore = launches().settings().command;
  EXPECT_EQ(run(absent), "500");
  EXPECT_TRUE(boxes.take().empty());  // refused in the log, not in a box
  EXPECT_EQ(launches().settings().command, commandBefore);
  EXPECT_EQ(run(launchWith("playon=PL=STOP_uuid:9")), "500");
  EXPECT_TRUE(boxes.take().empty());
  EXPECT_EQ(output.rendererId(), "uuid:2");
  EXPECT_TRUE(output.started());

  EXPECT_EQ(run(launchWith("playon=PL=STOP_uuid:2")), "OK");
  EXPECT_FALSE(output.started());
  EXPECT_EQ(web_test::dlna().stateText(), "STOPPED");
  EXPECT_EQ(web_test::get("/devices.json").body, devicesDocument("STOPPED", false));

  // Stopping a TV that left the list while the output streams to it stops
  // the output.
  web_test::media().capture().closeWaitWindow();
  EXPECT_EQ(run(launchFields({"playexe=PL=Remote", "playparams=PL=http://streams.example/b.m3u8",
                              "x=PL=y", "x=PL=y", "x=PL=y", "x=PL=y", "x=PL=y",
                              "playon=PL=uuid:2"})),
            "OK");
  ASSERT_TRUE(output.started());
  web_test::showRenderers({{"(x", "uuid:1"}});
  EXPECT_EQ(run(launchWith("playon=PL=STOP_uuid:2")), "OK");
  EXPECT_FALSE(output.started());
  EXPECT_TRUE(boxes.take().empty());
  web_test::showRenderers({});
  web_test::dlna().setStateText("");
}

// The "tile" object of the entry of renderer ID in the renderers document
// BODY ("output" for the top-level output's).
std::string tileOf(const std::string& body, const std::string& id) {
  const std::size_t entry = id == "output" ? body.find("\"output\":{\"renderer\"")
                                           : body.find("{\"idx\":\"" + id + "\"");
  const std::size_t tile = body.find("\"tile\":{", entry);
  if (entry == std::string::npos || tile == std::string::npos) return "";
  return body.substr(tile, body.find('}', tile) + 1 - tile);
}

// What a launch names is what every browser is told the TV plays, on the
// entry of the TV it plays on and the output's, until the TV is stopped.
TEST(LaunchCommand, TheLaunchedTileShowsForItsTvUntilItStops) {
  test_support::TempDir runtime;
  setenv("XDG_RUNTIME_DIR", runtime.str().c_str(), 1);
  web_test::mainServerPort();
  launches().reset();
  web_test::showRenderers({{"Den TV", "uuid:1"}, {"Kitchen TV", "uuid:2"}});
  web_test::media().capture().closeWaitWindow();
  const std::string nothing =
      "\"tile\":{\"title\":\"\",\"image\":\"\",\"kind\":\"\",\"media\":\"\","
      "\"launch\":0}";
  EXPECT_EQ(tileOf(web_test::get("/renderers.json").body, "uuid:2"), nothing);

  ASSERT_EQ(run(launchFields({"playcmd=PL=VLC", "playexe=PL=Remote",
                              "playparams=PL=http://streams.example/news.m3u8",
                              "playname=PL=Evening News", "x=PL=y", "x=PL=y", "x=PL=y",
                              "playon=PL=uuid:2"})),
            "OK");
  std::string body = web_test::get("/renderers.json").body;
  const std::string first = tileOf(body, "uuid:2");
  EXPECT_TRUE(first.starts_with(
      "\"tile\":{\"title\":\"Evening News\",\"image\":\"\",\"kind\":\"stream\","
      "\"media\":\"http://streams.example/news.m3u8\",\"launch\":"))
      << body;
  EXPECT_EQ(tileOf(body, "output"), first);
  EXPECT_EQ(tileOf(body, "uuid:1"), nothing);

  // The next launch on the same TV takes its place with a later number; a
  // file is named by its media id, never its path.
  web_test::media().capture().closeWaitWindow();
  const std::string id = mediaIdText(registerMediaPath("/media/Summer.mkv"));
  ASSERT_EQ(run(launchFields({"playexe=PL=Local", "playparams=PL=" + id, "playname=PL= ",
                              "x=PL=y", "x=PL=y", "x=PL=y", "x=PL=y", "playon=PL=uuid:2"})),
            "OK");
  body = web_test::get("/renderers.json").body;
  const std::string second = tileOf(body, "uuid:2");
  EXPECT_TRUE(second.starts_with("\"tile\":{\"title\":\"Summer.mkv\",\"image\":\"\","
                                 "\"kind\":\"film\",\"media\":\"" + id + "\",\"launch\":"))
      << body;
  EXPECT_EQ(body.find("/media/Summer.mkv"), std::string::npos) << body;
  const auto launchNumber = [](const std::string& tile) {
    return std::stoull(tile.substr(tile.find("\"launch\":") + 9));
  };
  EXPECT_GT(launchNumber(second), launchNumber(first));

  EXPECT_EQ(run(launchWith("playon=PL=STOP_uuid:2")), "OK");
  body = web_test::get("/renderers.json").body;
  EXPECT_EQ(tileOf(body, "uuid:2"), nothing) << body;
  EXPECT_EQ(tileOf(body, "output"), nothing) << body;
  web_test::showRenderers({});
  web_test::dlna().setStateText("");
}

// A recording is of what output 1 plays as it is saved, though the TV
// launched last plays on output 2.
TEST(LaunchCommand, ARecordingIsTitledAfterWhatItsOutputPlays) {
  test_support::TempDir runtime;
  setenv("XDG_RUNTIME_DIR", runtime.str().c_str(), 1);
  test_support::TempDir work;
  const fs::path before = fs::current_path();
  fs::current_path(work.path());
  fs::create_directory("Recordings");
  web_test::mainServerPort();
  serverContext().recordState = -1;
  launches().reset();
  web_test::showRenderers({{"Den TV", "uuid:1"}, {"Kitchen TV", "uuid:2"}});
  const auto launch = [](const std::string& name, const std::string& tv) {
    web_test::media().capture().closeWaitWindow();
    return run(launchFields({"playcmd=PL=VLC", "playexe=PL=Remote",
                             "playparams=PL=http://streams.example/" + tv + ".m3u8",
                             "playname=PL=" + name, "x=PL=y", "x=PL=y", "x=PL=y",
                             "playon=PL=" + tv}));
  };
  ASSERT_EQ(launch("Holiday Film", "uuid:1"), "OK");
  ASSERT_EQ(launch("Evening News", "uuid:2"), "OK");
  ASSERT_EQ(web_test::testSwitcher().outputOf("uuid:2"), 2);

  ASSERT_EQ(run("cmd=recordNowPressed"), "OK");
  ASSERT_EQ(run("cmd=stopPressed"), "OK");
  const std::vector<std::string> names = recordingNames(kRecordingsFolder);
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(recordingTitle(kRecordingsFolder, names[0]), "Holiday Film");

  EXPECT_EQ(run(launchWith("playon=PL=STOP_uuid:2")), "OK");
  EXPECT_EQ(run(launchWith("playon=PL=STOP_uuid:1")), "OK");
  web_test::showRenderers({});
  web_test::dlna().setStateText("");
  fs::current_path(before);
}

}  // namespace

// A launch on the TV that streams starts over when the TV shows nothing of
// the stream; a TV that is still starting is left to start.
TEST(LaunchCommand, ATvThatShowsNothingOfTheStreamIsToldToPlayAgain) {
  struct Case {
    const char* what;
    const char* state;
    bool playedSincePlay;
    int64_t msSincePlay;
    bool gone;
    bool showsNothing;
  };
  const Case cases[] = {
      {"playing", "PLAYING", true, 9000, false, false},
      {"NO_MEDIA_PRESENT after it played", "NO_MEDIA_PRESENT", true, 9000, false, true},
      {"STOPPED after it played", "STOPPED", true, 9000, false, true},
      {"NO_MEDIA_PRESENT just after Play", "NO_MEDIA_PRESENT", false, 300, false, false},
      {"STOPPED just after Play", "STOPPED", false, 300, false, false},
      {"NO_MEDIA_PRESENT long after Play, never played", "NO_MEDIA_PRESENT", false, 25000, false, true},
      {"paused with its remote", "PAUSED_PLAYBACK", true, 9000, false, false},
      {"not known yet", "", false, 25000, false, false},
      {"gone", "PLAYING", true, 9000, true, true},
  };
  for (const Case& c : cases) {
    RendererTransport transport;
    transport.state = c.state;
    transport.playedSincePlay = c.playedSincePlay;
    transport.msSincePlay = c.msSincePlay;
    transport.gone = c.gone;
    EXPECT_EQ(rendererShowsNothing(&transport, 10000), c.showsNothing) << c.what;
  }
  // No longer watched: it left the network and came back since it was told
  // to play, and was told nothing since.
  EXPECT_TRUE(rendererShowsNothing(nullptr, 10000));
}
