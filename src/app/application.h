#pragma once
#include <atomic>
#include <memory>
#include <thread>

#include "app/content_fetch.h"
#include "app/diagnostic_panel.h"
#include "app/failure_reports.h"
#include "app/startup_sequence.h"
#include "control/engine.h"
#include "control/switcher.h"
#include "media/media_sources.h"
#include "platform/message_window.h"
#include "web/http_server.h"
#include "websocket/websocket_server.h"

// The main program's main window and the real effects of the start-up
// sequence: the role the Windows entry point and window procedure play.
class Application final : public StartupActions {
 public:
  Application();
  ~Application() override;

  // False when the main window could not be created.
  bool created() const;
  // Runs the main loop until a quit path ends it; returns the exit code.
  int run();

  // Window messages and menu commands of the main window.
  platform::LResult handleMessage(const platform::IncomingMessage& message);
  void handleCommand(int command);

  // StartupActions
  void advancePanel() override;
  void setSplashAlpha(uint8_t alpha, bool colourKey) override;
  void startContentFetch() override;
  float contentResult() override;
  void exitProcess(int code) override;
  bool startWebServerThread() override;
  void showMessage(const std::string& text, const std::string& caption) override;
  void showVersionLabel(const std::string& text) override;
  void loadScreensaverPictures() override;
  void initialiseServer() override;
  void launchBrowserAndShell() override;
  void createCaptureSinks() override;
  void hideMainWindow() override;
  void addTrayIcon() override;
  void announceBrowser() override;
  void startStreamEngine() override;
  void showBrowser() override;
  void serviceTick() override;
  void quit() override;

 private:
  // The three ways out: tray "Quit Morvext" (and the quit signals), a close
  // message (from the interface shell), and the Quit step of start-up.
  enum class QuitPath { Tray, CloseMessage, StartupFailure };
  void quitBy(QuitPath path);
  void reloadSettings();
  // A second start asks for the interface: its window comes forward (or
  // starts again when it went away). False when there is none to show.
  bool bringInterfaceForward();
  void launchInterfaceShell();

  // The engine and the media live as long as the application: the servers'
  // threads that reach them are joined before they go.
  FailureReports failures_;
  MediaSources media_{failures_};
  Engine engine_{failures_};
  Switcher switcher_{engine_, media_};
  // Its thread is joined before it and the engine go.
  WebSocketServer webSocket_;
  HttpServer http_{switcher_};
  StartupSequence sequence_;
  DiagnosticPanel panel_;
  ContentFetch fetch_;
  std::unique_ptr<platform::MessageWindow> mainWindow_;
  std::string lastPanelText_;
  bool quitting_ = false;
  std::atomic<bool> reloading_{false};
  // The settings reload's vendor sync, and the WebSocket server's loop;
  // both are joined before the application goes.
  std::thread reloadThread_;
  std::thread webSocketThread_;
};
