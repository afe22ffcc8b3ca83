/*
 * Checks the desktop layer in three settings: without a display, where message boxes become lines
 * on stderr and in a sink; the splash drag arithmetic alone, without any window; and the toolkit's
 * loop in a child process. The child writes what it did, and on which thread, to a file. The test
 * polls that file and the child's window to know when it may go on.
 */
#include <gtest/gtest.h>

#include "platform/desktop.h"
#include "platform/dialogs.h"
#include "platform/message_window.h"
#include "peer_protocol.h"
#include "platform/splash_drag.h"
#include "platform_test_support.h"

namespace {

using platform_test::Peer;
using platform_test::readFile;
using platform_test::ScopedEnv;
using platform_test::waitUntil;

TEST(DesktopTest, WithoutADisplayEverythingIsHeadless) {
  // Both variables are unset before the mode is chosen, so a display on the machine that runs the
  // tests does not change the outcome.
  ScopedEnv display("DISPLAY", std::nullopt);
  ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
  platform::chooseDesktopMode(false);
  EXPECT_FALSE(platform::isDesktop());

  std::vector<std::string> lines;
  platform::setMessageBoxSink([&](const std::string& line) { lines.push_back(line); });
  testing::internal::CaptureStderr();
  platform::messageBox("Initialisation Failure (2)", "", platform::MessageIcon::Warning);
  platform::messageBox("No Audio Device Found", "Morvext");
  const std::string errors = testing::internal::GetCapturedStderr();
  // The sink refers to the local lines, so it is taken out before that vector goes away.
  platform::setMessageBoxSink(nullptr);
  EXPECT_EQ(lines, (std::vector<std::string>{": Initialisation Failure (2)", "Morvext: No Audio Device Found"}));
  EXPECT_EQ(errors, ": Initialisation Failure (2)\nMorvext: No Audio Device Found\n");
  EXPECT_FALSE(platform::chooseFileToOpen("Choose your local media file:").has_value());

  // The headless shell takes every call and draws nothing.
  platform::DesktopShell& shell = platform::desktopShell();
  shell.createSplash();
  shell.setSplashAlpha(128, true);
  // FAIL() in the callbacks turns any call of them into a test failure.
  shell.addTrayIcon("Morvext", [](int) { FAIL(); });
  shell.createPanel([] { FAIL(); });
  shell.setPanelText("text");
  shell.refreshDesktop();
}

TEST(DesktopTest, SplashMovesOnlyAfterTheCursorWentMoreThanEightPixels) {
  platform::detail::SplashDrag drag;
  EXPECT_FALSE(drag.move(500, 500).has_value());  // not pressed
  // press takes the cursor and then the splash position. A move returns that position plus the
  // cursor's way since the press: at (104, 107) this is 300 + 4 and 200 + 7. The squared distance
  // decides whether the drag starts: 4 * 4 + 7 * 7 = 65 is more than 8 * 8.
  drag.press(100, 100, 300, 200);
  EXPECT_FALSE(drag.move(108, 100).has_value());  // 64: not more than 8 pixels
  EXPECT_FALSE(drag.move(92, 100).has_value());
  using Position = std::optional<std::pair<int, int>>;
  EXPECT_EQ(drag.move(104, 107), Position({304, 207}));  // 65: the drag starts
  EXPECT_EQ(drag.move(101, 100), Position({301, 200}));  // and follows the cursor
  drag.release();
  EXPECT_FALSE(drag.move(150, 150).has_value());
  // Once dragging, later drags follow at once.
  drag.press(10, 10, 400, 300);
  EXPECT_EQ(drag.move(11, 10), Position({401, 300}));
}

// The toolkit's loop in a child process, on Qt's off-screen platform: the
// timer, shell calls, work from other threads, a window's messages and the
// quit signal all run on the GUI thread.
TEST(DesktopTest, DesktopLoopRunsEverythingOnTheGuiThread) {
  test_support::TempDir runtime;
  ScopedEnv runtimeEnv("XDG_RUNTIME_DIR", runtime.str());
  ScopedEnv display("DISPLAY", ":morvext-test");
  ScopedEnv platformEnv("QT_QPA_PLATFORM", "offscreen");
  const std::string out = runtime.str() + "/desktop";
  Peer peer({"desktop", out});
  platform::WindowHandle window = 0;
  ASSERT_TRUE(waitUntil([&] { return (window = platform::findWindow("TEST_DESKTOP")) != 0; }));
  EXPECT_EQ(platform::sendMessage(window, 1234, 0, 20), peer::plainResult(20));
  // The newline belongs to the search, so a line that is still being written does not count.
  auto has = [&](const std::string& line) { return readFile(out).find(line + "\n") != std::string::npos; };
  ASSERT_TRUE(waitUntil([&] { return has("ticks main") && has("waited main"); })) << readFile(out);
  ASSERT_TRUE(waitUntil([&] { return has("posted box returned"); })) << readFile(out);
  // The signal goes out only after the file shows the ticks, the waited work and the returned box;
  // sent earlier, it could end the loop before they ran.
  kill(peer.pid(), SIGTERM);
  EXPECT_EQ(peer.wait(), 0);
  EXPECT_TRUE(has("plain 1234 main"));
  EXPECT_TRUE(has("quit main"));
}

}  // namespace
