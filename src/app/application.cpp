#include "app/application.h"

#include <cstdio>
#include <thread>

#include "app/media_lifecycle.h"
#include "app/running_instance.h"
#include "app/server_lifecycle.h"
#include "app/stream_lifecycle.h"
#include "content/vendor_sync.h"
#include "control/offscreen_browser.h"
#include "control/web_content_address.h"
#include "core/access_token.h"
#include "core/foreground.h"
#include "core/host_identity.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/shell_message.h"
#include "core/status_lines.h"
#include "media/canvas.h"
#include "media/media_sources.h"
#include "platform/clock.h"
#include "platform/desktop.h"
#include "platform/dialogs.h"
#include "platform/main_loop.h"
#include "platform/process.h"
#include "web/http_server.h"
#include "websocket/websocket_server.h"

namespace {

constexpr int kCommandShowPanel = 2028;

// Relative path: main makes the program folder the current directory before it creates an
// Application.
constexpr const char* kShellProgram = "MorvextUI/MorvextUI";

// A port that is taken ends the program with exit code 1, so that a service
// manager sees the start fail.
void reportTakenPort(const char* server, int port) {
  const std::string text = std::string("Morvext cannot start its ") + server + " server: port " +
                           std::to_string(port) +
                           " is in use or not available. Is Morvext already running?";
  std::fprintf(stderr, "%s\n", text.c_str());
  platform::messageBox(text, "Morvext", platform::MessageIcon::Error);
}

void closeInterfaceShell() {
  if (const auto shell = interfaceShellWindow()) platform::sendMessage(shell, platform::kMsgClose, 0, 0);
}

// A program that does not start is only logged, and the caller carries on.
void launch(const char* program, const std::vector<std::string>& args, platform::ShowMode show) {
  if (!platform::launchProgram(program, args, show)) writeLogText("Could not start ", program);
}

}  // namespace

Application::Application()
    : sequence_(*this),
      panel_({[](bool shown) { platform::desktopShell().showPanel(shown); },
              [](int x, int y) { platform::desktopShell().movePanel(x, y); }}) {
  auto& shell = platform::desktopShell();
  clearStatusLines();
  shell.createPanel([this] { panel_.requestSlideOut(); });
  shell.movePanel(-20000, -300);
  mainWindow_ = std::make_unique<platform::MessageWindow>(
      kMainWindowClass, kMainWindowTitle,
      [this](const platform::IncomingMessage& message) { return handleMessage(message); });
  if (created()) shell.createSplash();
  useMediaSourcesEverywhere(media_, switcher_, webSocket_);
}

Application::~Application() {
  if (reloadThread_.joinable()) reloadThread_.join();
  if (webSocketThread_.joinable()) {
    webSocket_.stop();
    webSocketThread_.join();
  }
  // Also on a way out without the shutdown (a port taken at start): the
  // players' ends must not reach the switcher once it has gone.
  releaseMediaSources(media_);
}

bool Application::created() const { return mainWindow_ && mainWindow_->handle() != 0; }

int Application::run() {
  platform::MainLoopHandlers handlers;
  handlers.onTimer = [this] {
    if (!quitting_) sequence_.tick();
  };
  handlers.onQuitSignal = [this] { quitBy(QuitPath::Tray); };
  handlers.onReloadSignal = [this] { reloadSettings(); };
  platform::startTimer();
  const int code = platform::runMainLoop(handlers);
  std::fflush(nullptr);
  return code;
}

platform::LResult Application::handleMessage(const platform::IncomingMessage& message) {
  switch (message.message) {
    case platform::kMsgClose:
      quitBy(QuitPath::CloseMessage);
      return 0;
    case platform::kMsgCopyData: {
      const auto shellMessage = ShellCopyDataMessage::decode(message.data.data(), message.data.size());
      if (shellMessage && shellMessage->code == kShellToForeground)
        setForegroundTarget(static_cast<platform::WindowHandle>(message.wParam));
      return 1;
    }
    case kMsgCommand:
      if (message.wParam == kCommandShowInterface) return bringInterfaceForward() ? 1 : 0;
      handleCommand(static_cast<int>(message.wParam));
      return 1;
    default:
      return 0;
  }
}

// Reached both from kMsgCommand messages and from the tray icon's callback.
void Application::handleCommand(int command) {
  switch (command) {
    case platform::kTrayQuit:
      quitBy(QuitPath::Tray);
      break;
    case platform::kTrayReloadSettings:
      reloadSettings();
      break;
    case kCommandShowPanel:
      panel_.startSlideIn();
      break;
    default:  // Cancel and anything unknown
      break;
  }
}

void Application::quitBy(QuitPath path) {
  if (quitting_) return;
  quitting_ = true;
  if (path != QuitPath::StartupFailure) platform::desktopShell().removeTrayIcon();
  // Code 7: the browser's close alone; the shell is closed here only when
  // the close did not come from it.
  sendShellMessage(kShellCloseOnly, 0, 0, 0, 0);
  if (path != QuitPath::CloseMessage) closeInterfaceShell();
  // The interface shell (MorvextUI) and the off-screen browser are programs
  // of their own and say nothing when they have closed: they get their time.
  sleepMs(500);
  // No request reaches the engine while it goes down.
  http_.stop();
  shutdownServer(switcher_);
  platform::quitMainLoop(0);
}

void Application::reloadSettings() {
  // The sync may wait on the network for a minute: it runs on a thread of
  // its own so the main window keeps answering (a close must not be lost),
  // and the results are applied back on the main thread.
  if (quitting_ || reloading_.exchange(true)) return;
  loadSettings();
  // The one before has finished (reloading_ was false).
  if (reloadThread_.joinable()) reloadThread_.join();
  try {
    reloadThread_ = std::thread([this] {
      syncWithVendor(false);
      platform::postToMainLoop([this] {
        reloading_ = false;
        if (quitting_) return;
        reloadDlnaConfig(heldDlnaConfigText());
        readStreamConfig();
      });
    });
  } catch (const std::system_error&) {
    reloading_ = false;
    writeLog("Reload Settings: no thread for the sync");
  }
}

bool Application::bringInterfaceForward() {
  if (!platform::isDesktop() || quitting_) return false;
  if (const auto shell = interfaceShellWindow()) {
    platform::sendMessage(shell, platform::kMsgShowWindow, 1, 0);
    platform::setForegroundWindow(shell);
    return true;
  }
  // Still starting, or its window went away: it shows once it is there.
  if (sequence_.step() == StartupStep::Running) launchInterfaceShell();
  setInterfacePendingShow();
  return true;
}

void Application::launchInterfaceShell() {
  launch(kShellProgram,
         {"--Morvext", "http://localhost:" + std::to_string(currentSettings().httpPort) + "/"},
         platform::ShowMode::Minimised);
}

// The text is refreshed only once the slide-in has finished, and is passed to the shell only when
// it differs from the last one set.
void Application::advancePanel() {
  panel_.advance();
  if (panel_.shown()) {
    std::string text = statusPanelText();
    if (text != lastPanelText_) {
      platform::desktopShell().setPanelText(text);
      lastPanelText_ = std::move(text);
    }
  }
}

void Application::setSplashAlpha(uint8_t alpha, bool colourKey) {
  platform::desktopShell().setSplashAlpha(alpha, colourKey);
}

void Application::startContentFetch() {
  platform::desktopShell().showFetchDialog(
      "Morvext is fetching content from the server, please wait..");
  // The finish callback runs on the fetch thread, so closing the dialog is posted to the main
  // thread.
  fetch_.start(syncWithVendor,
               [] { platform::postToMainLoop([] { platform::desktopShell().closeFetchDialog(); }); });
}

float Application::contentResult() { return fetch_.result(); }

// Ends the main loop without the shutdown sequence (nothing was started).
void Application::exitProcess(int code) {
  quitting_ = true;
  platform::quitMainLoop(code);
}

bool Application::startWebServerThread() {
  // The port is bound here, before start-up goes any further: a second
  // instance must end before it touches the first one's log, DLNA name or
  // windows.
  if (!http_.start()) {
    reportTakenPort("web", currentSettings().httpPort);
    exitProcess(1);
    return true;  // no second box: the loop ends before the next step
  }
  // Scripts read this run's token from the file; without it only the
  // interface's own pages can drive Morvext.
  publishAccessToken();
  try {
    webSocketThread_ = std::thread([this] {
      if (webSocket_.run() >= 0) return;
      platform::postToMainLoop([this] {
        reportTakenPort("WebSocket", currentSettings().websocketPort);
        exitProcess(1);
      });
    });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void Application::showMessage(const std::string& text, const std::string& caption) {
  platform::messageBox(text, caption);
}

void Application::showVersionLabel(const std::string& text) {
  if (!quitting_) platform::desktopShell().showVersionLabel(text);
}

void Application::loadScreensaverPictures() {
  if (!quitting_) ::loadScreensaverPictures();
}

void Application::initialiseServer() { ::initialiseServer(switcher_); }

void Application::launchBrowserAndShell() {
  engine_.browser().start();
  const int port = currentSettings().httpPort;
  if (!platform::isDesktop()) {
    // No desktop to show the shell on: the interface is reached from a browser.
    const std::string text = "The interface is at http://" + localAddressText(port) + "/index.html";
    writeLogBesideOwnOutput(text);
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
    return;
  }
  launchInterfaceShell();
  setInterfacePendingShow();
}

void Application::createCaptureSinks() { media_.capture().createSinks(); }

void Application::hideMainWindow() { platform::desktopShell().hideSplash(); }

void Application::addTrayIcon() {
  auto& shell = platform::desktopShell();
  // Kept even without a tray: it shows up when a tray host starts later.
  shell.addTrayIcon("Morvext", [this](int command) { handleCommand(command); });
  if (platform::isDesktop() && !shell.trayAvailable()) {
    writeLog("No tray on this desktop: closing the Morvext window quits Morvext");
  }
}

void Application::announceBrowser() {
  engine_.browser().address().set(idlePageAddress());
  sendBrowserHome();
  platform::desktopShell().focusSplash();
}

void Application::startStreamEngine() { ::startStreamEngine(engine_); }

void Application::showBrowser() {
  sendShellMessage(kShellPostMessage, platform::kMsgShowWindow, 1, 3, 0);
  if (const auto browser = externalBrowserWindow()) platform::setForegroundWindow(browser);
  platform::desktopShell().focusSplash();
}

void Application::serviceTick() {
  media_.serviceTick();
  platform::reapChildren();  // programs started with the default verb, ended
}

// The start-up failure path leaves the tray icon alone but still closes the shell.
void Application::quit() { quitBy(QuitPath::StartupFailure); }
