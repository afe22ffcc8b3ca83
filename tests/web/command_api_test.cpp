/*
 * Sends command texts to the web server and checks the reply together with what the command did to
 * windows, the player, the log, the recordings or the user tile file. In a command "&PL&"
 * separates the fields and "=PL=" joins a field's name to its value. Two kinds of refusal are kept
 * apart: malformed text answers a bare "500", while a well-formed tile command that cannot be
 * carried out answers JSON with a reason. Environment, current directory, settings and server
 * state belong to the whole process, so tests set, clear or restore what they depend on.
 */
#include "web/command_api.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "command_support.h"
#include "content/tile_catalogue.h"
#include "core/foreground.h"
#include "core/log.h"
#include "core/server_context.h"
#include "core/settings.h"
#include "core/shell_message.h"
#include "media/media_sources.h"
#include "platform/message_window.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "test_support.h"
#include "web/tile_commands.h"

namespace {

using web_test::command;
using web_test::MessageBoxes;
namespace fs = std::filesystem;

constexpr const char* kHtml = "text/html; charset=ISO-8859-1";
constexpr const char* kJson = "application/json";

// Message windows live in a runtime folder of the test's own; commands that
// read the current directory see an empty folder.
class CommandApi : public ::testing::Test {
 protected:
  // The server call comes last and its port is not used here; by then the runtime folder and the
  // empty current directory are in place.
  void SetUp() override {
    setenv("XDG_RUNTIME_DIR", runtime_.str().c_str(), 1);
    previous_ = fs::current_path();
    fs::current_path(work_.path());
    web_test::mainServerPort();
  }
  // Goes back before work_ is destroyed, so that the process does not stand in a deleted folder.
  void TearDown() override { fs::current_path(previous_); }

  test_support::TempDir runtime_;
  test_support::TempDir work_;
  fs::path previous_;
};

// A window that records what it receives.
struct FakeWindow {
  // The handler captures this and is dispatched on a listener, apart from the test's own thread,
  // so the received list is touched only under the mutex. Every message is answered with 1.
  FakeWindow(const char* className, const char* title)
      : window(className, title, [this](const platform::IncomingMessage& message) {
          std::lock_guard lock(mutex);
          received.push_back(message);
          return platform::LResult{1};
        }, platform::Dispatch::Listener) {}
  // Hands over the messages and empties the list in one locked step, so each check sees just what
  // arrived since the previous take.
  std::vector<platform::IncomingMessage> take() {
    std::lock_guard lock(mutex);
    return std::exchange(received, {});
  }
  // The mutex and the list must stay declared above the window: they then exist before its handler
  // can first run and are destroyed only after the window is gone.
  std::mutex mutex;
  std::vector<platform::IncomingMessage> received;
  platform::MessageWindow window;
};

// A file that is missing or empty gives an empty string, not an error.
std::string readFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

TEST_F(CommandApi, FixedWordsAnswerWithTheirTextAndType) {
  const struct {
    const char* text;
    const char* answer;
    const char* type;
  } cases[] = {
      {"cmd=makeLocalThumb", "CANCELLED", kHtml},  // headless: no dialog
      {"cmd=extChromeToFront", "OK", kHtml},
      {"cmd=showUI", "OK", kHtml},
      {"cmd=vlcFFWD", "OK", kHtml},
      {"cmd=vlcPLAY", "OK", kHtml},
      {"cmd=vlcPAUSE", "OK", kHtml},
      {"cmd=vlcRWND", "OK", kHtml},
      {"cmd=vlcSTOP", "OK", kHtml},
      {"cmd=recordThenPressed", "OK", kHtml},
      {"cmd=getRecordingsList", "[]", kJson},  // no Recordings folder here
  };
  for (const auto& c : cases) {
    const web_test::Reply reply = command(c.text);
    EXPECT_TRUE(reply.wellFormed) << c.text;
    EXPECT_EQ(reply.body, c.answer) << c.text;
    EXPECT_EQ(reply.headers.at("Content-Type"), c.type) << c.text;
    EXPECT_EQ(reply.headers.at("Cache-Control"), "no-transform,public,max-age=0,s-maxage=0")
        << c.text;
  }
  EXPECT_EQ(serverContext().recordState.load(), 1);
}

// Each player word reaches its own control (no intro runs here, so play and
// pause are not held back).
TEST_F(CommandApi, PlayerWordsPostTheirOwnControl) {
  const std::pair<const char*, int> cases[] = {
      {"cmd=vlcFFWD", CONTROL_FAST_FORWARD}, {"cmd=vlcPLAY", CONTROL_PLAY},
      {"cmd=vlcPAUSE", CONTROL_PAUSE},       {"cmd=vlcRWND", CONTROL_REWIND},
      {"cmd=vlcSTOP", CONTROL_STOP},
  };
  for (const auto& [text, control] : cases) {
    Player& player = web_test::media().player(0);
    // Plants a different control first, so that a match can only come from the command. For
    // vlcPAUSE the player goes from STOP to PAUSE; for vlcSTOP it starts from PLAY, because a
    // planted STOP would prove nothing.
    player.requestControl(CONTROL_STOP == control ? CONTROL_PLAY : CONTROL_STOP);
    EXPECT_EQ(command(text).body, "OK") << text;
    EXPECT_EQ(player.pendingControl(), control) << text;
  }
}

// The film's commands: malformed ones are refused, well-formed ones say why
// nothing can be done while nothing plays.
TEST_F(CommandApi, FilmCommandsRefuseMalformedTextAndSayWhenNothingPlays) {
  // The form of the text is checked before the player is asked: the last eight texts answer "500"
  // although nothing plays either. They hold a negative or half-numeric position, a wrong,
  // repeated or absent field, a volume above 100 and an empty value. A track number of -1 is
  // accepted, unlike a position of -1.
  const std::pair<const char*, const char*> cases[] = {
      {"cmd=vlcSEEK&PL&ms=PL=9000", "FAIL: Nothing plays on the TV."},
      {"cmd=vlcSTARTOVER", "FAIL: Nothing plays on the TV."},
      {"cmd=vlcTRACKS&PL&audio=PL=-1&PL&subtitle=PL=0", "FAIL: Nothing plays on the TV."},
      {"cmd=vlcVOLUME&PL&percent=PL=40", "FAIL: Nothing plays on the TV."},
      {"cmd=vlcSEEK&PL&ms=PL=-1", "500"},
      {"cmd=vlcSEEK&PL&ms=PL=12x", "500"},
      {"cmd=vlcSEEK&PL&at=PL=12", "500"},
      {"cmd=vlcSEEK&PL&ms=PL=1&PL&ms=PL=2", "500"},
      {"cmd=vlcTRACKS&PL&audio=PL=0", "500"},
      {"cmd=vlcTRACKS&PL&audio=PL=0&PL&audio=PL=1", "500"},
      {"cmd=vlcVOLUME&PL&percent=PL=101", "500"},
      {"cmd=vlcVOLUME&PL&percent=PL=", "500"},
  };
  for (const auto& [text, answer] : cases) EXPECT_EQ(command(text).body, answer) << text;
}

TEST_F(CommandApi, FixedWordsReachTheirWindowsAndNearMissesDoNot) {
  // These windows take the classes the commands address, so messages meant for the real programs
  // arrive here. All three must exist before the first command is sent.
  FakeWindow mainWindow(kMainWindowClass, kMainWindowTitle);
  FakeWindow shell(kShellWindowClass, "Morvext");
  FakeWindow captureControl("MORVEXTCHROMECONTROL", "MORVEXTCHROMECONTROL");
  MessageBoxes boxes;

  // Not the word: they fall through to the launch command.
  setInterfacePendingShow();
  // A trailing line break, a trailing blank and a different case are each enough to miss the word,
  // as the comparison is exact.
  for (const char* text : {"cmd=showUI\n", "cmd=showUI ", "cmd=showui"})
    EXPECT_EQ(command(text).body, "500") << text;
  EXPECT_TRUE(boxes.take().empty());  // refused in the log, not in boxes
  EXPECT_TRUE(shell.take().empty());

  EXPECT_EQ(command("cmd=showUI").body, "OK");
  auto got = shell.take();
  // Only the first message is checked, so the shell may receive more than one. The assertion keeps
  // got[0] from being read out of an empty list.
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got[0].message, platform::kMsgShowWindow);
  EXPECT_EQ(got[0].wParam, 1u);
  // The request set before the near misses is cleared once the real word is handled.
  EXPECT_FALSE(interfacePendingShow());

  EXPECT_EQ(command("cmd=extChromeToFront").body, "OK");
  got = captureControl.take();
  // Order matters here: the window is activated first and receives message 2025 second, with both
  // parameters zero.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].message, platform::kMsgActivate);
  EXPECT_EQ(got[1].message, 2025u);
  EXPECT_EQ(got[1].wParam, 0u);
  EXPECT_EQ(got[1].lParam, 0);

  // The shell is asked to bring the main window forward before the dialog.
  EXPECT_EQ(command("cmd=makeLocalThumb").body, "CANCELLED");
  got = shell.take();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].message, platform::kMsgCopyData);
  EXPECT_EQ(got[0].dwData, kShellMessageId);
  // A copy-data message carries its sender's window in wParam, so the shell has to see the main
  // window as the sender.
  EXPECT_EQ(got[0].wParam, mainWindow.window.handle());
  const auto message = ShellCopyDataMessage::decode(got[0].data.data(), got[0].data.size());
  // decode can come back without a message, so the result is tested before it is dereferenced.
  ASSERT_TRUE(message);
  EXPECT_EQ(message->code, kShellToForeground);
}

TEST_F(CommandApi, FeedbackAndHelpOpenTheVendorSitePages) {
  // A stand-in for xdg-open that notes the address it was given.
  test_support::TempDir bin;
  const fs::path noted = bin.path() / "opened.txt";
  {
    // The inner block closes the script before it is run: unflushed text would be lost, and Linux
    // refuses to execute a file that is still open for writing.
    std::ofstream script(bin.path() / "xdg-open");
    script << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << noted.string() << "'\n";
  }
  fs::permissions(bin.path() / "xdg-open", fs::perms::owner_all);
  // Copied into a string because setenv may invalidate the pointer that getenv returned. It is
  // also what the last line puts back.
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", (bin.str() + ":" + path).c_str(), 1);
  Settings settings = currentSettings();
  settings.vendorSite = "http://vendor.example";
  setSettings(settings);

  EXPECT_EQ(command("cmd=feedback").body, "OK");
  EXPECT_EQ(command("cmd=help").body, "OK");
  const std::string expected = "http://vendor.example/feedback.html\nhttp://vendor.example/help.html\n";
  // The openers run on after the replies, so the test polls for up to 500 x 20 ms, which is 10
  // seconds. The searches below accept the two addresses in either order.
  for (int i = 0; i < 500 && readFile(noted) != expected; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The two run concurrently; both must have arrived.
  const std::string opened = readFile(noted);
  EXPECT_NE(opened.find("http://vendor.example/feedback.html\n"), std::string::npos) << opened;
  EXPECT_NE(opened.find("http://vendor.example/help.html\n"), std::string::npos) << opened;
  platform::reapChildren();
  // Restored before bin is destroyed, so later tests do not search a deleted folder.
  setenv("PATH", path.c_str(), 1);
}

TEST_F(CommandApi, RecordCommandsSetTheRecordStateAndSaveIntoRecordings) {
  // The recordings are saved and listed relative to the current directory, which is the test's own
  // empty folder.
  fs::create_directory("Recordings");
  EXPECT_EQ(command("cmd=recordNowPressed").body, "OK");
  EXPECT_EQ(serverContext().recordState.load(), 1);
  EXPECT_TRUE(web_test::get("/devices.json").body.starts_with("{\"recordState\":\"recording\","));
  EXPECT_EQ(command("cmd=stopPressed").body, "OK");
  EXPECT_EQ(serverContext().recordState.load(), 0);
  EXPECT_TRUE(web_test::get("/devices.json").body.starts_with("{\"recordState\":\"enabled\","));

  const web_test::Reply list = command("cmd=getRecordingsList");
  EXPECT_EQ(list.headers.at("Content-Type"), kJson);
  // The recording has no title, so its name starts with the "_" that precedes the date. An empty
  // list, "[]", stops the test here, before size() - 5 below would wrap around.
  ASSERT_EQ(list.body.substr(0, 3), "[\"_") << list.body;
  EXPECT_EQ(list.body.substr(list.body.size() - 5), ".ts\"]");
}

// Covers three stages of refusal: a wrong number of fields, a field that does not split into a
// name and a value, and a wrong field name or id. saveTile takes seven fields, deleteTile two, and
// eight pass the count for playtile. The order of the fields is fixed for deleteTile, where cat
// before id is refused, but not for saveTile.
TEST_F(CommandApi, MalformedCommandsAnswer500AndAreLoggedWithoutABox) {
  // Eight fields are the most playtile is given without failing the count. Adding a ninth trips
  // the count, while 1024 extra characters on the last value pass the count and fail as an error
  // in the command.
  const std::string eightFields = "&PL&a=PL=1&PL&b=PL=2&PL&c=PL=3&PL&d=PL=4&PL&e=PL=5&PL&f=PL=6"
                                  "&PL&g=PL=7&PL&h=PL=8";
  const struct {
    std::string text;
    const char* caption;
  } cases[] = {
      {"cmd=saveTile&PL&id=PL=1", "(2) Error incorrect number of Commands:"},
      {"cmd=saveTile&PL&id=PL=1&PL&exe=PL=Local&PL&cmd=PL=VLC&PL&name=PL=A&PL&params=PL=x"
       "&PL&cat=PL=home&PL&image=PL=i.png&PL&extra=PL=1",
       "(2) Error incorrect number of Commands:"},
      {"cmd=saveTile&PL&id=PL=1&PL&exe=PL=Local&PL&cmd=PL=VLC&PL&name=PL=A=PL=B=PL=C"
       "&PL&params=PL=x&PL&cat=PL=home&PL&image=PL=i.png",
       "(2) Error in Command:"},
      {"cmd=saveTile&PL&id=PL=1&PL&exe=PL=Local&PL&cmd=PL=VLC&PL&name=PL=A"
       "&PL&params=PL=/m.mkv&PL&cat=PL=home&PL&other=PL=i.png",
       "(2.1) Error in Command:"},
      {"cmd=saveTile&PL&id=PL=-1&PL&exe=PL=Local&PL&cmd=PL=VLC&PL&name=PL=A"
       "&PL&params=PL=/m.mkv&PL&cat=PL=home&PL&image=PL=i.png",
       "(2.1) Error in Command:"},
      {"cmd=saveTile&PL&id=PL=x1&PL&exe=PL=Local&PL&cmd=PL=VLC&PL&name=PL=A"
       "&PL&params=PL=/m.mkv&PL&cat=PL=home&PL&image=PL=i.png",
       "(2.1) Error in Command:"},
      {"cmd=deleteTile&PL&id=PL=1", "(3) Error incorrect number of Commands:"},
      {"cmd=deleteTile&PL&id=PL=1&PL&cat=PL=home&PL&x=PL=1", "(3) Error incorrect number of Commands:"},
      {"cmd=deleteTile&PL&id=PL=1=PL=2=PL=3&PL&cat=PL=home", "(3) Error in Command:"},
      {"cmd=deleteTile&PL&cat=PL=home&PL&id=PL=1", "(3.1) Error in Command:"},
      {"cmd=deleteTile&PL&id=PL=one&PL&cat=PL=home", "(3.1) Error in Command:"},
      {"cmd=playtile", "Error incorrect number of Commands:"},
      {"cmd=playtile" + eightFields + "&PL&i=PL=9", "Error incorrect number of Commands:"},
      {"cmd=playtile&PL&a=PL=1=PL=2=PL=3&PL&b=PL=2&PL&c=PL=3&PL&d=PL=4&PL&e=PL=5&PL&f=PL=6"
       "&PL&g=PL=7&PL&h=PL=8",
       "Error in Command:"},
      {"cmd=playtile" + eightFields + std::string(1024, 'x'), "Error in Command:"},
  };
  // Set up before the first command, so that the check further down covers every refusal, the
  // flood included.
  MessageBoxes boxes;
  // The log is opened in the current directory, the test's own folder, which is why it is read
  // back by its bare name.
  openLog();
  for (const auto& c : cases) {
    const web_test::Reply reply = command(c.text);
    EXPECT_EQ(reply.body, "500") << c.text;
    EXPECT_EQ(reply.headers.at("Content-Type"), kHtml) << c.text;
  }
  // A flood of them, with text that would be markup in a rich text box.
  const std::size_t logBefore = fs::file_size("morvext.log");
  // The number makes each text different, so holding back exact repeats would not be enough to
  // keep the log small.
  for (int n = 0; n < 300; ++n)
    EXPECT_EQ(command("cmd=evil <b>Your PC is infected, call " + std::to_string(n) + "</b>").body, "500");
  const std::size_t logGrowth = fs::file_size("morvext.log") - logBefore;
  // Closed before it is read back, so that the text searched below is complete.
  closeLog();
  EXPECT_TRUE(boxes.take().empty()) << "a request raised a box on the PC";
  // Each caption is logged at most once in the time the test takes, as text.
  const std::string log = readFile("morvext.log");
  for (const auto& c : cases) {
    // The search text starts at "Command refused, " so that the playtile caption "Error in
    // Command:" is not also counted inside "(2) Error in Command:". Several cases share a caption,
    // and even those may leave one line at most between them.
    const std::string line = std::string("Command refused, ") + c.caption + " cmd=";
    std::size_t count = 0;
    for (std::size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++count;
    EXPECT_LE(count, 1u) << c.caption;
  }
  // Each flood command is at least 43 bytes long, so logging all 300 would take more than 12900
  // bytes.
  EXPECT_LT(logGrowth, 2048u);
  // Nothing reached the user tile file.
  EXPECT_FALSE(fs::exists(dataFolderPath() + "uiconfig_defaultuser.txt"));
}

TEST_F(CommandApi, SaveAndDeleteTileRoundTripThroughTheUserTileFile) {
  const fs::path file = dataFolderPath() + "uiconfig_defaultuser.txt";
  MessageBoxes boxes;
  // A Remote Media tile: its address is kept as it stands. Fields may come
  // in any order, and a field named "image..." counts from its "ima".
  const web_test::Reply saved = command(
      "cmd=saveTile&PL&cat=PL=movies&PL&id=PL=0&PL&exe=PL=Remote&PL&cmd=PL=VLC"
      "&PL&name=PL=Big Stream&PL&params=PL=http://streams.example/live.m3u8&PL&imageUrl=PL=s.png");
  EXPECT_EQ(saved.body, "{\"result\":\"ok\",\"id\":\"0\",\"cat\":\"movies\",\"title\":\"Big Stream\"}");
  EXPECT_EQ(saved.headers.at("Content-Type"), kJson);
  std::string text = readFile(file);
  EXPECT_NE(text.find("Big Stream"), std::string::npos) << text;
  EXPECT_NE(text.find("http://streams.example/live.m3u8"), std::string::npos) << text;
  EXPECT_NE(text.find("s.png"), std::string::npos) << text;
  EXPECT_TRUE(boxes.take().empty());

  // A second tile after it, then the first goes.
  EXPECT_EQ(command("cmd=saveTile&PL&id=PL=1&PL&exe=PL=Remote&PL&cmd=PL=CHROME&PL&name=PL=News"
                    "&PL&params=PL=http://news.example/&PL&cat=PL=movies&PL&image=PL=n.png")
                .body,
            "{\"result\":\"ok\",\"id\":\"1\",\"cat\":\"movies\",\"title\":\"News\"}");
  EXPECT_NE(readFile(file).find("News"), std::string::npos);
  // Deletes by place and section, not by title. The tile saved after it at place 1 must survive
  // the rewrite of the file.
  const web_test::Reply deleted = command("cmd=deleteTile&PL&id=PL=0&PL&cat=PL=movies");
  EXPECT_EQ(deleted.body, "{\"result\":\"ok\"}");
  EXPECT_EQ(deleted.headers.at("Content-Type"), kJson);
  text = readFile(file);
  EXPECT_EQ(text.find("Big Stream"), std::string::npos) << text;
  EXPECT_NE(text.find("News"), std::string::npos) << text;
  EXPECT_TRUE(boxes.take().empty());
}

// A tile of a file on the PC is checked when it is saved: a path to nothing
// or to a folder is refused with the reason and nothing is written; a file
// that is there gets the picture made of it when the tile names none.
TEST_F(CommandApi, ALocalTileMustNameAFileThatIsThereAndGetsItsPicture) {
  const fs::path file = dataFolderPath() + "uiconfig_defaultuser.txt";
  fs::create_directory("films");
  std::ofstream("films/Summer.mp4") << "film";
  const std::string here = fs::current_path().string();
  // Builds a save for place 0 of movies. An image of one blank stands for a tile without a
  // picture.
  const auto save = [](const std::string& params, const std::string& image) {
    return "cmd=saveTile&PL&id=PL=0&PL&exe=PL=Local&PL&cmd=PL=VLC&PL&name=PL=Summer&PL&params=PL=" +
           params + "&PL&cat=PL=movies&PL&image=PL=" + image;
  };
  // The third path goes on below Summer.mp4 as if it were a folder, and gets the same reason as a
  // file that does not exist.
  const struct {
    std::string params;
    const char* reason;
  } refusals[] = {
      {here + "/films/Missing.mp4", "No such file"},
      {here + "/films", "That is a folder, not a file"},
      {here + "/films/Summer.mp4/x", "No such file"},
  };
  for (const auto& c : refusals) {
    EXPECT_EQ(command(save(c.params, " ")).body,
              std::string("{\"result\":\"refused\",\"reason\":\"") + c.reason + "\"}")
        << c.params;
  }
  EXPECT_FALSE(fs::exists(file));

  std::string madeFor;
  // Stands in for the real picture maker: it notes which film it was called for, writes something
  // at the thumbnail path and reports success. Passing it in is why the saves below call
  // saveTileCommand directly and not through the server.
  const auto maker = [&](const std::string& media, const std::string& thumb) {
    madeFor = media;
    std::ofstream(thumb) << "png";
    return true;
  };
  const std::string path = here + "/films/Summer.mp4";
  EXPECT_EQ(saveTileCommand(save(path, " "), maker).text,
            "{\"result\":\"ok\",\"id\":\"0\",\"cat\":\"movies\",\"title\":\"Summer\"}");
  EXPECT_EQ(madeFor, path);
  // The opening quote in the search ties the match to the start of a value, here the name made up
  // for the new picture.
  EXPECT_NE(readFile(file).find("\"THUMB-"), std::string::npos) << readFile(file);
  // A picture of its own is kept; no picture could be made: the made one.
  madeFor.clear();
  // Compares just the first 15 characters, up to the comma after "ok". Place 0 is already taken by
  // now, and an answer to such a save can go on to name the tile it replaced.
  EXPECT_EQ(saveTileCommand(save(path, "THUMB-1.png"), maker).text.substr(0, 15), "{\"result\":\"ok\",");
  EXPECT_TRUE(madeFor.empty());
  EXPECT_NE(readFile(file).find("\"THUMB-1.png\""), std::string::npos);
  // A maker that fails does not fail the save; the tile is written without a thumbnail name. This
  // save goes over the one with THUMB-1.png, so no "THUMB-" may be left in the file.
  EXPECT_EQ(saveTileCommand(save(path, " "), [](const std::string&, const std::string&) { return false; })
                .text.substr(0, 15),
            "{\"result\":\"ok\",");
  EXPECT_EQ(readFile(file).find("THUMB-"), std::string::npos) << readFile(file);
}

TEST_F(CommandApi, ASaveThatWouldPassTheTileTextsLimitIsRefusedClearly) {
  const fs::path file = dataFolderPath() + "uiconfig_defaultuser.txt";
  // A user file just under the limit (545 bytes a tile, some 240 for the
  // section lines a rewrite adds): the next tile does not fit.
  std::string user;
  // 119 tiles of 545 bytes make 64855. With 300 bytes allowed for the section lines that is 65155,
  // still below 65535; one more tile of this size makes 65700. The two assertions below hold the
  // sample to that window, so changing a text length here means redoing the sum.
  for (int n = 0; n < 119; ++n)
    user += "Browse:\n\"" + std::string(60, 't') + "\"\n\"http://" + std::string(440, 'a') +
            "/\"\n\"i\"\n\" \"\n\"userContent\"\n\n";
  ASSERT_LT(user.size() + 300, 65535u);
  ASSERT_GT(user.size() + 300 + 545, 65535u);
  // The temporary stream is closed at the end of this statement, so the whole file is on disk
  // before the command reads it.
  std::ofstream(file, std::ios::binary) << user;
  MessageBoxes boxes;
  const web_test::Reply refused = command(
      "cmd=saveTile&PL&id=PL=0&PL&exe=PL=Remote&PL&cmd=PL=CHROME&PL&name=PL=" + std::string(60, 'n') +
      "&PL&params=PL=http://" + std::string(440, 'b') + "/&PL&cat=PL=movies&PL&image=PL=i");
  EXPECT_EQ(refused.body, "{\"result\":\"refused\",\"reason\":\"No room for another tile: the "
                          "tiles would pass 65535 bytes. Delete a tile first.\"}");
  EXPECT_EQ(refused.headers.at("Content-Type"), kJson);
  EXPECT_TRUE(boxes.take().empty());
  // A refused save leaves the file byte for byte as it was, not even rewritten with section lines.
  EXPECT_EQ(readFile(file), user);
  // Deleting always works, and makes room.
  EXPECT_EQ(command("cmd=deleteTile&PL&id=PL=0&PL&cat=PL=home").body, "{\"result\":\"ok\"}");
  // The room came from a tile in home and is used by one in movies: the limit counts the tiles of
  // all sections together.
  EXPECT_EQ(command("cmd=saveTile&PL&id=PL=0&PL&exe=PL=Remote&PL&cmd=PL=CHROME&PL&name=PL=N"
                    "&PL&params=PL=http://n/&PL&cat=PL=movies&PL&image=PL=i")
                .body,
            "{\"result\":\"ok\",\"id\":\"0\",\"cat\":\"movies\",\"title\":\"N\"}");
  EXPECT_TRUE(boxes.take().empty());
}

// Puts name and params into the command exactly as given, so callers can pass control characters,
// broken UTF-8 and backslashes. The tile is a remote one, which needs no file on the PC.
std::string saveText(int id, const std::string& name, const std::string& params,
                     const std::string& cat = "music") {
  return "cmd=saveTile&PL&id=PL=" + std::to_string(id) + "&PL&cat=PL=" + cat +
         "&PL&exe=PL=Remote&PL&cmd=PL=CHROME&PL&name=PL=" + name + "&PL&params=PL=" + params +
         "&PL&image=PL=i.png";
}

TEST_F(CommandApi, TileSavesAreRefusedWithTheirReasonInsteadOfCut) {
  const fs::path file = dataFolderPath() + "uiconfig_defaultuser.txt";
  // The fixture replaces the runtime folder and the current directory but not the data folder, so
  // tiles of an earlier test could still be there. The answers below count on Music having none.
  fs::remove_all(file);
  const std::string address511 = "http://a/" + std::string(502, 'x');
  // The cases run in order and build on each other. The refusals leave Music empty, then place 0
  // and place 1 are filled, and the last save goes over place 0. A place may be at most the number
  // of tiles there: 0 of 0 and 1 of 1 append, 5 of 0 is refused. A lone byte E9 is not UTF-8,
  // while C3 A9 is the valid form of the same letter.
  const struct {
    std::string text;
    std::string answer;
  } cases[] = {
      {saveText(0, "Long", address511 + "y"),
       "{\"result\":\"refused\",\"reason\":\"The address or path is too long: at most 511 bytes.\"}"},
      {saveText(0, std::string(65, 't'), "http://t/"),
       "{\"result\":\"refused\",\"reason\":\"The title is too long: at most 64 characters.\"}"},
      {saveText(0, "Tab\there", "http://t/"),
       "{\"result\":\"refused\",\"reason\":\"The title holds a control character (a line break "
       "or a tab, say).\"}"},
      {saveText(0, "Caf\xe9", "http://t/"),
       "{\"result\":\"refused\",\"reason\":\"The title is not valid UTF-8 text.\"}"},
      {saveText(0, "Bad", "http://t/\xff"),
       "{\"result\":\"refused\",\"reason\":\"The address or path is not valid UTF-8 text.\"}"},
      {saveText(5, "Far", "http://t/"),
       "{\"result\":\"refused\",\"reason\":\"There is no place 5 in Music (it has 0 tiles); the "
       "tiles may have changed meanwhile. Look again and try once more.\"}"},
      // A decimal params for VLC is a media id; this one was never registered.
      {"cmd=saveTile&PL&id=PL=0&PL&exe=PL=Local&PL&cmd=PL=VLC&PL&name=PL=A"
       "&PL&params=PL=-12345&PL&cat=PL=music&PL&image=PL=i.png",
       "{\"result\":\"refused\",\"reason\":\"The chosen file is no longer known to Morvext. "
       "Choose it again.\"}"},
      {"cmd=deleteTile&PL&id=PL=3&PL&cat=PL=music",
       "{\"result\":\"refused\",\"reason\":\"There is no tile 3 in Music (it has 0 tiles); the "
       "tiles may have changed meanwhile. Look again and try once more.\"}"},
      // Kept whole: 511 bytes, UTF-8, backslashes.
      {saveText(0, "Caf\xc3\xa9", address511),
       "{\"result\":\"ok\",\"id\":\"0\",\"cat\":\"music\",\"title\":\"Caf\xc3\xa9\"}"},
      {saveText(1, "Share", "smb://nas/films\\new\\a.mkv"),
       "{\"result\":\"ok\",\"id\":\"1\",\"cat\":\"music\",\"title\":\"Share\"}"},
      // Over a tile that stands: the answer names it.
      {saveText(0, "Other", "http://o/"),
       "{\"result\":\"ok\",\"id\":\"0\",\"cat\":\"music\",\"title\":\"Other\",\"replaced\":"
       "\"Caf\xc3\xa9\"}"},
  };
  for (const auto& c : cases) {
    const web_test::Reply reply = command(c.text);
    EXPECT_EQ(reply.body, c.answer) << c.text;
    EXPECT_EQ(reply.headers.at("Content-Type"), kJson) << c.text;
  }
  const std::string text = readFile(file);
  // The path holds \n and \a as plain characters, which a writer or reader that handled escapes
  // would turn into something else.
  EXPECT_NE(text.find("\"smb://nas/films\\new\\a.mkv\""), std::string::npos) << text;
  EXPECT_EQ(text.find(address511), std::string::npos) << "replaced tile still there";
  // Read back, the backslashes are still there.
  const Catalogue catalogue = loadCatalogue(nullptr, 0);
  // Section 2 is Music. Two tiles, not three: the save over place 0 replaced its tile and did not
  // insert another.
  ASSERT_EQ(catalogue.sections[2].size(), 2u);
  EXPECT_STREQ(catalogue.sections[2][1].params, "smb://nas/films\\new\\a.mkv");
  fs::remove_all(file);
}

// Ten threads save to the same place, so each save has to read, change and write the tile file as
// one step. If two of them worked from the same state, both would report the same replaced tile,
// or both would find the place empty.
TEST_F(CommandApi, ParallelSavesOfOnePlaceEachAnswerWhatTheyReplaced) {
  fs::remove_all(dataFolderPath() + "uiconfig_defaultuser.txt");
  constexpr int kSavers = 10;
  // Sized in advance so that each thread writes to an element of its own; no lock is needed and
  // nothing is reallocated. The answers are read only after every thread has been joined.
  std::vector<std::string> answers(kSavers);
  std::vector<std::thread> savers;
  for (int n = 0; n < kSavers; ++n)
    savers.emplace_back([n, &answers] {
      answers[static_cast<std::size_t>(n)] =
          command(saveText(0, "Saver" + std::to_string(n), "http://s/", "games")).body;
    });
  for (std::thread& saver : savers) saver.join();
  // One after another: the first found the place empty, each later one
  // replaced exactly one earlier save, and the last one stands.
  std::vector<std::string> replaced;
  int first = 0;
  for (const std::string& answer : answers) {
    // The marker is 12 characters long, so the title starts at at + 12 and runs to the next quote:
    // "replaced":"Saver3" yields Saver3. Answers without the marker are counted as first saves.
    const std::size_t at = answer.find("\"replaced\":\"");
    if (at == std::string::npos) ++first;
    else replaced.push_back(answer.substr(at + 12, answer.find('"', at + 12) - at - 12));
    EXPECT_EQ(answer.rfind("{\"result\":\"ok\",\"id\":\"0\",\"cat\":\"games\"", 0), 0u) << answer;
  }
  EXPECT_EQ(first, 1);
  // Sorting puts equal titles side by side, where adjacent_find would see a tile that was reported
  // as replaced twice.
  std::sort(replaced.begin(), replaced.end());
  EXPECT_EQ(std::adjacent_find(replaced.begin(), replaced.end()), replaced.end());
  // The one that stands is the one no later save replaced.
  const Catalogue catalogue = loadCatalogue(nullptr, 0);
  ASSERT_EQ(catalogue.sections[5].size(), 1u);
  const std::string standing = catalogue.sections[5][0].title;
  EXPECT_EQ(std::find(replaced.begin(), replaced.end(), standing), replaced.end()) << standing;
  // With ten savers, one finds the place empty and nine name a predecessor. Those nine titles are
  // distinct and leave out the standing one, so no save is lost unreported.
  EXPECT_EQ(replaced.size(), static_cast<std::size_t>(kSavers - 1));
  fs::remove_all(dataFolderPath() + "uiconfig_defaultuser.txt");
}

TEST_F(CommandApi, AnUnreadableTileFileAnswersEverySectionWithAnErrorDocument) {
  const fs::path file = dataFolderPath() + "uiconfig_defaultuser.txt";
  fs::remove_all(file);
  // A folder under the file's name makes reading fail. The folder inside it shows at the end that
  // the obstacle was neither deleted nor replaced.
  fs::create_directories(file / "inside");
  // All six sections come from the one tile file, so each has to answer with the same error, still
  // as valid JSON with an empty tile list.
  for (const char* path : {"/home.json", "/movies.json", "/music.json", "/games.json", "/apps.json",
                           "/tv.json"}) {
    web_test::Reply reply = web_test::get(path);
    EXPECT_TRUE(reply.wellFormed) << path;
    EXPECT_EQ(reply.headers["Content-Type"], kJson) << path;
    EXPECT_EQ(reply.body,
              "{\"tiles\": [], \"error\": \"The tile file uiconfig_defaultuser.txt cannot be read: "
              "Is a directory\"}")
        << path;
  }
  // A save neither drops the connection nor replaces the folder.
  const web_test::Reply saved = command(saveText(0, "X", "http://x/", "home"));
  EXPECT_EQ(saved.body, "{\"result\":\"refused\",\"reason\":\"The tile file "
                        "uiconfig_defaultuser.txt cannot be read: Is a directory\"}");
  EXPECT_TRUE(fs::is_directory(file / "inside"));
  // Takes the obstacle away again, since it would make the tile file unreadable for tests that
  // follow.
  fs::remove_all(file);
}

}  // namespace
