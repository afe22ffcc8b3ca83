// The interface shell as a whole, on a private X display: started by a real
// Morvext it shows the interface and shares Morvext's life; its pages'
// handlers (console log, space key, error page, "spotify:", downloads, crash
// recovery, popups); and what its window messages do to other windows.
#include <gtest/gtest.h>

#include "page_server.h"
#include "shell_session.h"

namespace e2e_shell {
namespace {

using test_support::PageAnswer;
using test_support::PageServer;

const std::string kTestPage =
    "<!DOCTYPE html><html><head><title>Test page</title></head><body>"
    "<p>Outside page</p><input id=\"field\">\n"
    "<script>console.log(\"first message\");\n"
    "console.log(\"second message\");\n"
    "document.addEventListener(\"keydown\", function (e) {\n"
    "  console.log(\"keydown \" + e.keyCode + \" in \" + document.activeElement.tagName); });\n"
    "</script></body></html>";

// The attachment header on the text file makes the browser download it instead of showing it,
// which is what opens the save dialog. Its body is compared byte for byte with the saved file,
// final newline included.
std::map<std::string, PageAnswer> testPages() {
  return {
      {"/page.html", {.body = kTestPage, .extraHeaders = ""}},
      {"/popup.html",
       {.body = "<html><head><title>Popup page</title></head><body>Popup</body></html>",
        .extraHeaders = ""}},
      {"/report.txt",
       {.contentType = "text/plain",
        .body = "quarterly figures\n",
        .extraHeaders = "Content-Disposition: attachment; filename=\"report.txt\"\r\n"}},
  };
}

class ShellTest : public ShellSession {
 protected:
  // Morvext on a desktop without a tray; its shell shows the interface.
  void startWithMorvext(int width = 1280, int height = 720, bool windowManager = false) {
    // An ASSERT here leaves only this helper, not the test that called it, so callers check
    // HasFatalFailure() straight afterwards. The desktop must be ready before Morvext starts,
    // because Morvext launches the shell onto it.
    ASSERT_TRUE(startDesktop(width, height, windowManager));
    startMorvext();
    ASSERT_TRUE(waitForShell(interfaceAddress())) << morvextLog() << fileText(root_.path() / "out/morvext.out");
    // The interface asks Morvext to show the window (showUI) once drawn.
    ASSERT_TRUE(waitUntil([&] { return desktop_->viewable(shellX()); }, 30s));
  }

  // Keys reach the page of kTestPage once the browser has taken in the
  // window's activation: an "a" is pressed until the page logs one.
  bool keysReachThePage() {
    // Each round presses the key once and gives the log half a second, for up to 15 seconds, so
    // several key presses may be logged. The focus should be outside text fields, or the letters
    // end up in the field.
    return waitUntil([&] {
      desktop_->pressKey(XK_a);
      return waitUntil([&] { return fileText(consoleLogPath()).find("keydown 65") != std::string::npos; }, 500ms);
    }, 15s);
  }

  // Loads ADDRESS into the shell's main page and waits for it.
  void visit(const std::string& address) {
    run("", "location.href = " + jsonQuoted(address));
    // The comparison is exact, so the address must be in the form the browser reports and must not
    // redirect. Until the new page is listed, the old address simply fails the comparison and the
    // wait goes on.
    ASSERT_TRUE(waitUntil([&] { return mainPageUrl() == address; }, 20s)) << mainPageUrl();
  }
};

// Checks the shell from start to end under a real Morvext: what it shows, its size, focus and
// title, then that closing its window ends both processes.
TEST_F(ShellTest, ShowsTheInterfaceFromMorvextAndClosingItQuitsMorvext) {
  startWithMorvext();
  if (HasFatalFailure()) return;
  // Searching backwards from position 0 makes this a prefix test, so the address may carry
  // something after "index.html".
  EXPECT_EQ(mainPageUrl().rfind(interfaceAddress(), 0), 0u) << mainPageUrl();
  EXPECT_EQ(desktop_->title(shellX()), "Morvext");
  EXPECT_TRUE(waitUntil([&] { return desktop_->focused(shellX()); }, 10s));
  const WindowPlace place = desktop_->place(shellX());
  EXPECT_EQ(place.width, 1280);
  EXPECT_EQ(place.height, 720);
  // The interface drawn (its tiles and their pictures take a moment), then a
  // picture of it.
  waitUntil([&] {
    // The result of this wait is ignored on purpose: a slow picture only makes a poorer screenshot
    // and does not fail the test. An image that failed to load counts as complete too.
    return run("", "document.querySelectorAll('.tile').length > 0 && "
                   "Array.from(document.images).every(function (i) { return i.complete; })") == "true";
  }, 20s);
  std::this_thread::sleep_for(1s);
  // The picture is taken only when the environment names a folder for it; an ordinary run skips
  // this step.
  if (const char* folder = std::getenv("SHELL_SCREENSHOT_DIR")) {
    fs::create_directories(folder);
    EXPECT_TRUE(desktop_->screenshot(fs::path(folder) / "shell-interface.png"));
  }
  const std::string log = morvextLog();
  const std::string noTray = "No tray on this desktop";
  EXPECT_NE(log.find(noTray), std::string::npos) << log;
  // First and last match at the same position means one occurrence. Without any match both
  // searches give npos and would be equal as well, so the check before this one is needed.
  EXPECT_EQ(log.find(noTray), log.rfind(noTray)) << "logged more than once";

  // The user closes the window: Morvext shuts down, and the shell ends.
  const pid_t shell = shellPid();
  // The shell's pid has to be read before the window closes. Afterwards shellPid() gives 0, and
  // shellRunning(0) is false, so the last check would pass without proving anything.
  desktop_->askToClose(shellX());
  EXPECT_EQ(morvext_->waitForExit(30s), 0);
  EXPECT_NE(morvextLog().find("Morvext Closing..."), std::string::npos);
  EXPECT_TRUE(waitUntil([&] { return !shellRunning(shell); }, 20s));
}

TEST_F(ShellTest, PopupsComeAndGoAndQuittingMorvextClosesTheShell) {
  startWithMorvext(1280, 720, true);
  if (HasFatalFailure()) return;
  const PageServer pages(testPages());
  const pid_t shell = shellPid();

  // The comma expression makes the script's value the plain string 'opened' rather than the window
  // object that window.open returns.
  run("", "window.open(" + jsonQuoted(pages.address("/popup.html")) + "), 'opened'");
  std::vector<Window> popups;
  // Each round fills the list again, so after the wait its first entry is the window that was
  // found viewable in the last round.
  ASSERT_TRUE(waitUntil([&] {
    popups = desktop_->windowsTitled("Popup page");
    return !popups.empty() && desktop_->viewable(popups.front());
  }, 20s));
  EXPECT_EQ(DevTools(devToolsPort_).pages().size(), 2u);
  desktop_->askToClose(popups.front());
  EXPECT_TRUE(waitUntil([&] { return desktop_->windowsTitled("Popup page").empty(); }, 10s));
  // Closing a popup changes nothing else.
  std::this_thread::sleep_for(1s);
  // These states already hold before the popup closes, so waiting for them would prove nothing.
  // The pause gives a mistaken shutdown time to happen first.
  EXPECT_TRUE(morvext_->running());
  EXPECT_TRUE(shellRunning(shell));
  EXPECT_TRUE(desktop_->viewable(shellX()));

  // Quitting Morvext (as SIGTERM or the tray's Quit do) closes the shell.
  morvext_->signal(SIGTERM);
  EXPECT_EQ(morvext_->waitForExit(30s), 0);
  EXPECT_TRUE(waitUntil([&] { return !shellRunning(shell); }, 20s));
}

TEST_F(ShellTest, OutsidePagesLogTheConsoleKeepTheSpaceKeyAndShowLoadErrors) {
  startWithMorvext();
  if (HasFatalFailure()) return;
  const PageServer pages(testPages());
  const std::string address = pages.address("/page.html");
  visit(address);
  EXPECT_TRUE(waitUntil([&] { return desktop_->title(shellX()) == "Test page"; }, 10s));

  // Two console messages, two blocks.
  const std::string blocks = "Message: first message\r\nSource: " + address +
                             "\r\nLine: 2\r\n-----------------------\r\n"
                             "Message: second message\r\nSource: " + address +
                             "\r\nLine: 3\r\n-----------------------\r\n";
  // Both blocks are searched for as one string, so they must follow each other directly and in
  // order, with CRLF line ends.
  EXPECT_TRUE(waitUntil([&] { return fileText(consoleLogPath()).find(blocks) != std::string::npos; }, 10s))
      << fileText(consoleLogPath());

  // The space bar outside a text field never reaches the page; inside one
  // it types a space.
  ASSERT_TRUE(waitUntil([&] { return desktop_->focused(shellX()); }, 10s));
  // Without a focused field document.activeElement is the body. The trailing 'ok' gives the script
  // a string value, since blur() returns undefined.
  run(address, "document.activeElement.blur(), 'ok'");
  auto logged = [&](const std::string& text) { return fileText(consoleLogPath()).find(text) != std::string::npos; };
  // This must come before the space key: if no keys reached the page at all, the missing "keydown
  // 32" below would mean nothing.
  ASSERT_TRUE(keysReachThePage());
  desktop_->pressKey(XK_space);
  // The "b" is a marker. Keys arrive in order, so once 66 is logged, a space let through would
  // have been logged before it. The check for 32 must also come before the field is focused, where
  // a space is logged rightly.
  desktop_->pressKey(XK_b);
  EXPECT_TRUE(waitUntil([&] { return logged("keydown 66 in BODY"); }, 10s));
  EXPECT_FALSE(logged("keydown 32"));
  run(address, "document.getElementById('field').focus(), 'ok'");
  desktop_->pressKey(XK_space);
  // Exactly one space also shows that the earlier "a" and "b" presses went to the body and not
  // into the field.
  EXPECT_TRUE(waitUntil([&] { return run(address, "document.getElementById('field').value") == " "; }, 10s));
  EXPECT_TRUE(logged("keydown 32 in INPUT"));

  // "spotify:" goes to the system's opener and leaves the page as it was.
  const std::string track = "spotify:track:4uLU6hMCjMI75M1A2tKUQC";
  run(address, "location.href = " + jsonQuoted(track) + ", 'ok'");
  EXPECT_TRUE(waitUntil([&] { return fileText(root_.path() / "opened.txt") == track + "\n"; }, 10s))
      << fileText(root_.path() / "opened.txt");
  // Gives a navigation started by mistake time to show before the page is checked.
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(mainPageUrl(), address);
  EXPECT_EQ(run(address, "document.title"), "Test page");

  // An address that refuses connections: the error page with Chromium's
  // error text and number.
  const std::string refused = "http://127.0.0.1:" + std::to_string(test_support::freeLoopbackPort()) + "/nothing";
  run(address, "location.href = " + jsonQuoted(refused) + ", 'ok'");
  const std::string expected =
      "Failed to load URL " + refused + " with error net::ERR_CONNECTION_REFUSED (-102).";
  // The page is looked up by the refused address, so the error page must be listed under it. Until
  // then run() returns an empty string and the wait goes on.
  EXPECT_TRUE(waitUntil([&] { return run(refused, "document.body.innerText") == expected; }, 20s))
      << run(refused, "document.body.innerText");
}

TEST_F(ShellTest, DownloadsGoToDocumentsAndACrashedOutsidePageReturnsToTheInterface) {
  startWithMorvext();
  if (HasFatalFailure()) return;
  const PageServer pages(testPages());
  visit(pages.address("/page.html"));

  // The save dialog offers Documents/report.txt; Enter keeps that.
  run("", "location.href = " + jsonQuoted(pages.address("/report.txt")) + ", 'ok'");
  // A dialog must have the focus before Return is pressed, or the key would go to another window.
  auto focusedWindowTitled = [&](const std::string& title) {
    const auto windows = desktop_->windowsTitled(title);
    return !windows.empty() && desktop_->focused(windows.front());
  };
  ASSERT_TRUE(waitUntil([&] { return focusedWindowTitled("Save File"); }, 20s));
  desktop_->pressKey(XK_Return);
  const fs::path saved = root_.path() / "home/Documents/report.txt";
  // SetUp's user-dirs.dirs names $HOME/Documents as the documents folder. Comparing the whole
  // content also waits until the file is completely written.
  EXPECT_TRUE(waitUntil([&] { return fileText(saved) == "quarterly figures\n"; }, 20s));
  EXPECT_TRUE(waitUntil([&] { return focusedWindowTitled("File Download"); }, 20s));
  desktop_->pressKey(XK_Return);
  EXPECT_TRUE(waitUntil([&] { return desktop_->windowsTitled("File Download").empty(); }, 10s));

  // The renderer of the outside page dies: the interface comes back.
  const pid_t shell = shellPid();
  const auto renderers = renderersOf(shell);
  ASSERT_FALSE(renderers.empty());
  // A renderer's pid does not tell which page it draws, so all those found are killed. The shell's
  // own process is not among them and has to survive to load the interface again.
  for (const pid_t renderer : renderers) kill(renderer, SIGKILL);
  EXPECT_TRUE(waitUntil([&] { return mainPageUrl().rfind(interfaceAddress(), 0) == 0; }, 30s))
      << mainPageUrl();
  EXPECT_TRUE(waitUntil([&] { return run(interfaceAddress(), "document.title") == "Morvext"; }, 20s));
}

TEST_F(ShellTest, HeadlessMorvextLaunchesNoShellAndSaysWhereTheInterfaceIs) {
  ASSERT_TRUE(startDesktop(1280, 720, false));
  startMorvext(true);
  const std::string line = "The interface is at http://10.77.0.1:" + std::to_string(httpPort_) + "/index.html";
  EXPECT_TRUE(test_support::waitForFileText(logPath().string(), line, 30s)) << morvextLog();
  // Leaves time for a shell to appear, so that its absence means something.
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(shellWindow(), 0u);
  EXPECT_EQ(morvextLog().find("MorvextUI"), std::string::npos) << morvextLog();
  morvext_->signal(SIGTERM);
  EXPECT_EQ(morvext_->waitForExit(30s), 0);
}

// Started again while it runs (the menu entry clicked twice), Morvext brings
// the running one's window forward instead of a second server failing on
// its ports; a running one without a window (the user service) has its
// interface opened in the browser.
TEST_F(ShellTest, ASecondStartBringsTheRunningWindowForward) {
  startWithMorvext(1280, 720, true);
  if (HasFatalFailure()) return;
  const TestWindow other = desktop_->createWindow("Other window", {100, 100, 400, 300});
  desktop_->activate(other.id);
  ASSERT_TRUE(waitUntil([&] { return desktop_->focused(other.id); }, 10s));

  PeerProcess second({(programFolder_ / "Morvext").string()},
                     (root_.path() / "out/second.out").string(), e2e_dlna::Environment{},
                     programFolder_.string());
  EXPECT_EQ(second.waitForExit(30s), 0) << fileText(root_.path() / "out/second.out");
  EXPECT_TRUE(waitUntil([&] { return desktop_->focused(shellX()); }, 10s));
  EXPECT_TRUE(morvext_->running());
  EXPECT_FALSE(fs::exists(root_.path() / "opened.txt"));
}

TEST_F(ShellTest, ASecondStartOpensAHeadlessOnesInterfaceInTheBrowser) {
  ASSERT_TRUE(startDesktop(1280, 720, false));
  startMorvext(false, {{"MORVEXT_HEADLESS", "1"}});
  ASSERT_TRUE(test_support::waitForFileText(logPath().string(), "The interface is at", 30s))
      << morvextLog();
  PeerProcess second({(programFolder_ / "Morvext").string()},
                     (root_.path() / "out/second.out").string(), e2e_dlna::Environment{},
                     programFolder_.string());
  EXPECT_EQ(second.waitForExit(30s), 0) << fileText(root_.path() / "out/second.out");
  EXPECT_TRUE(test_support::waitForFileText((root_.path() / "opened.txt").string(),
                                            interfaceAddress(), 10s));
  EXPECT_EQ(shellWindow(), 0u);
  morvext_->signal(SIGTERM);
  EXPECT_EQ(morvext_->waitForExit(30s), 0);
}

// The shell started before Morvext answers waits for it instead of showing
// an error.
TEST_F(ShellTest, WaitsForMorvextWhileItDoesNotAnswerYet) {
  ASSERT_TRUE(startDesktop(1280, 720, false));
  // Nothing listens on this port at first; the page server below takes the same one, which plays
  // Morvext beginning to answer.
  const int port = test_support::freeLoopbackPort();
  const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/";
  programFolder_ = root_.path() / "shell";
  fs::create_directories(programFolder_);
  shell_ = std::make_unique<PeerProcess>(
      std::vector<std::string>{std::string(MORVEXT_PROGRAM_DIR) + "/MorvextUI/MorvextUI", "--Morvext", base},
      (root_.path() / "out/shell.out").string(), e2e_dlna::Environment{}, programFolder_.string());
  ASSERT_TRUE(waitForShell(base + "index.html"));
  EXPECT_TRUE(waitUntil([&] { return run("", "document.body.innerText") == "Morvext is starting\u2026"; }, 20s))
      << run("", "document.body.innerText");
  const PageServer morvext({{"/index.html", {.body = "<title>Interface</title>Tiles", .extraHeaders = ""}}}, port);
  // The test does not navigate here: the shell itself has to notice that the address answers now
  // and load it.
  EXPECT_TRUE(waitUntil([&] { return run("", "document.title") == "Interface"; }, 20s));
}

// F11 and the zoom keys; the place, size and zoom are kept for the next run.
TEST_F(ShellTest, RemembersItsPlaceAndZoomAndF11TogglesFullScreen) {
  if (!programInstalled("openbox")) GTEST_SKIP() << "openbox is not installed";
  ASSERT_TRUE(startDesktop(1280, 720, true));
  const PageServer pages(testPages());
  const std::string address = pages.address("/page.html");
  // Used for both runs, with the same home and program folder, so the second can find what the
  // first kept. Without Morvext nobody asks for the window to be shown, so the test sends that
  // message itself.
  auto showShell = [&] {
    startShellAlone(address);
    ASSERT_TRUE(waitForShell(address)) << fileText(root_.path() / "out/shell.out");
    platform::sendMessage(shellWindow(), platform::kMsgShowWindow, 1, 0);
    ASSERT_TRUE(waitUntil([&] { return desktop_->viewable(shellX()); }, 10s));
  };
  showShell();
  if (HasFatalFailure()) return;
  // The first run: maximised.
  EXPECT_TRUE(waitUntil([&] { return desktop_->inState(shellX(), "_NET_WM_STATE_MAXIMIZED_VERT"); }, 10s));
  desktop_->restoreFromMaximised(shellX());
  ASSERT_TRUE(waitUntil([&] { return !desktop_->inState(shellX(), "_NET_WM_STATE_MAXIMIZED_VERT"); }, 10s));
  // XSync makes the server take in the request, but the window manager may apply it later, hence
  // the wait for the new width.
  XMoveResizeWindow(desktop_->x(), shellX(), 120, 90, 800, 500);
  XSync(desktop_->x(), False);
  ASSERT_TRUE(waitUntil([&] { return desktop_->place(shellX()).width == 800; }, 10s));
  // The place is read back because the window manager's frame may shift it from 120,90. The second
  // run is compared with this reading.
  const WindowPlace placed = desktop_->place(shellX());

  ASSERT_TRUE(waitUntil([&] { return desktop_->focused(shellX()); }, 10s));
  ASSERT_TRUE(keysReachThePage());
  desktop_->pressKey(XK_F11);
  EXPECT_TRUE(waitUntil([&] { return desktop_->inState(shellX(), "_NET_WM_STATE_FULLSCREEN"); }, 10s));
  desktop_->pressKey(XK_F11);
  EXPECT_TRUE(waitUntil([&] { return !desktop_->inState(shellX(), "_NET_WM_STATE_FULLSCREEN"); }, 10s));
  desktop_->pressChord({XK_Control_L, XK_equal});
  desktop_->pressChord({XK_Control_L, XK_equal});
  // devicePixelRatio grows with the page's zoom, so it shows the zoom from inside the page: 1.25
  // after two steps up.
  EXPECT_TRUE(waitUntil([&] { return run(address, "window.devicePixelRatio") == "1.25"; }, 10s))
      << run(address, "window.devicePixelRatio");

  desktop_->askToClose(shellX());
  // The first run must have ended before the second starts, so that its settings are kept by then
  // and only one shell window can be found.
  EXPECT_EQ(shell_->waitForExit(20s), 0);
  showShell();
  if (HasFatalFailure()) return;
  EXPECT_TRUE(waitUntil([&] {
    const WindowPlace now = desktop_->place(shellX());
    return now.x == placed.x && now.y == placed.y && now.width == 800 && now.height == 500;
  }, 10s)) << desktop_->place(shellX()).x << "," << desktop_->place(shellX()).y;
  // Maximising belongs to a first run only; a remembered place must win over it.
  EXPECT_FALSE(desktop_->inState(shellX(), "_NET_WM_STATE_MAXIMIZED_VERT"));
  EXPECT_TRUE(waitUntil([&] { return run(address, "window.devicePixelRatio") == "1.25"; }, 10s));
}

// Code 6 and message 2025 with and without a window manager.
class ShellForegroundTest : public ShellSession, public ::testing::WithParamInterface<bool> {};

TEST_P(ShellForegroundTest, MessagesBringOtherWindowsForwardAndPlaceTheCaptureBrowser) {
  const bool windowManager = GetParam();
  if (windowManager && !programInstalled("openbox")) GTEST_SKIP() << "openbox is not installed";
  ASSERT_TRUE(startDesktop(1920, 1080, windowManager));
  const PageServer pages(testPages());
  startShellAlone(pages.address("/page.html"));
  ASSERT_TRUE(waitForShell(pages.address("/page.html"))) << fileText(root_.path() / "out/shell.out");
  const platform::WindowHandle shell = shellWindow();

  // The two windows overlap: this one reaches to 600,450 and the other begins at 300,250. Which
  // one is on top therefore makes a visible difference.
  const WindowPlace where{200, 150, 400, 300};
  const TestWindow target = desktop_->createWindow("Target window", where);
  const TestWindow other = desktop_->createWindow("Other window", {300, 250, 400, 300});
  // Starting with the other window on top and focused makes the target's later rise a real change.
  desktop_->activate(other.id);
  ASSERT_TRUE(waitUntil([&] { return desktop_->onTop(other.id) && desktop_->focused(other.id); }, 5s))
      << std::hex << "top " << desktop_->topOfStack() << " frame " << desktop_->topLevelOf(other.id)
      << " active " << desktop_->activeWindow() << " other " << other.id << " target " << target.id;
  // The shell's messages carry window handles of the platform layer, not X ids, so both ids are
  // translated first.
  const platform::WindowHandle targetHandle = platform::handleOfDesktopWindow(static_cast<uint32_t>(target.id));
  const platform::WindowHandle otherHandle = platform::handleOfDesktopWindow(static_cast<uint32_t>(other.id));
  ASSERT_NE(targetHandle, 0u);

  // Copy-data code 6: the window comes to the front; other codes do nothing.
  ShellCopyDataMessage close;
  close.code = kShellClose;
  const auto bytes = close.encode();
  EXPECT_TRUE(platform::sendCopyData(shell, targetHandle, kShellMessageId, bytes.data(), bytes.size()));
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(desktop_->onTop(other.id));
  // The window passed as the sender is the one brought forward. The encoded bytes are a temporary
  // that lives until the end of this statement, long enough for the call.
  EXPECT_EQ(platform::sendCopyData(shell, targetHandle, kShellMessageId,
                                   ShellCopyDataMessage{kShellToForeground}.encode().data(), 32),
            0);
  EXPECT_TRUE(waitUntil([&] { return desktop_->onTop(target.id) && desktop_->focused(target.id); }, 5s));

  // 2025 with lParam 0: forward and focused, left where it is.
  EXPECT_TRUE(platform::sendMessage(shell, kMsgBrowserToFront, otherHandle, 0));
  EXPECT_TRUE(waitUntil([&] { return desktop_->onTop(other.id) && desktop_->focused(other.id); }, 5s));
  EXPECT_FALSE(desktop_->middleButtonReleased(other, 300ms));
  const WindowPlace unchanged = desktop_->place(other.id);
  EXPECT_EQ(unchanged.width, 400);
  EXPECT_EQ(unchanged.height, 300);

  // 2025 with lParam 1: also placed at 32,32 as 1280 x 720 on top, and sent
  // a middle-button release.
  EXPECT_TRUE(platform::sendMessage(shell, kMsgBrowserToFront, targetHandle, 1));
  // The position is read from the top-level window, which is the frame when a window manager runs,
  // and the size from the window itself, since a frame adds its borders.
  EXPECT_TRUE(waitUntil([&] {
    const WindowPlace now = desktop_->place(desktop_->topLevelOf(target.id));
    return now.x == 32 && now.y == 32 && desktop_->place(target.id).width == 1280 &&
           desktop_->place(target.id).height == 720;
  }, 5s)) << desktop_->place(target.id).x << "," << desktop_->place(target.id).y << " "
          << desktop_->place(target.id).width << "x" << desktop_->place(target.id).height;
  EXPECT_TRUE(desktop_->onTop(target.id));
  EXPECT_TRUE(waitUntil([&] { return desktop_->focused(target.id); }, 5s));
  EXPECT_TRUE(desktop_->middleButtonReleased(target, 5s));
}

INSTANTIATE_TEST_SUITE_P(Desktops, ShellForegroundTest, ::testing::Values(false, true),
                         [](const auto& desktop) {
                           // Test names may hold only letters, digits and underscores, and these
                           // tell the two runs apart in the results.
                           return desktop.param ? "WithWindowManager" : "WithoutWindowManager";
                         });

}  // namespace
}  // namespace e2e_shell
