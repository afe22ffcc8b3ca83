#pragma once
#include <cstdint>
#include <string>

#include "core/program_version.h"

// The start-up sequence: a state machine that advances one step per 16 ms
// tick of the main window's timer. Every effect goes through StartupActions,
// so the sequence runs the same with the real program or a test double.
enum class StartupStep {
  FetchContent,
  AwaitContent,
  StartServers,
  SplashFadeIn,
  SplashHold,
  SplashFadeOut,
  HideWindow,
  AnnounceBrowser,
  OpeningRamp,
  Running,
  Quit,
  Ended,
};

class StartupActions {
 public:
  virtual ~StartupActions() = default;
  virtual void advancePanel() = 0;                    // first thing of every tick
  virtual void setSplashAlpha(uint8_t alpha, bool colourKey) = 0;
  virtual void startContentFetch() = 0;               // fetch dialog and fetch thread
  virtual float contentResult() = 0;                  // 0 pending, 100 done, -1 failed
  virtual void exitProcess(int code) = 0;             // no shutdown sequence
  virtual bool startWebServerThread() = 0;
  virtual void showMessage(const std::string& text, const std::string& caption) = 0;
  virtual void showVersionLabel(const std::string& text) = 0;
  virtual void loadScreensaverPictures() = 0;
  virtual void initialiseServer() = 0;
  virtual void launchBrowserAndShell() = 0;           // sets the interface pending show
  virtual void createCaptureSinks() = 0;
  virtual void hideMainWindow() = 0;
  virtual void addTrayIcon() = 0;
  virtual void announceBrowser() = 0;                 // idle page address, browser home, focus
  virtual void startStreamEngine() = 0;
  virtual void showBrowser() = 0;                     // show message, focus browser then main
  virtual void serviceTick() = 0;
  virtual void quit() = 0;                            // close browser and shell, shut down
};

class StartupSequence {
 public:
  explicit StartupSequence(StartupActions& actions) : actions_(actions) {}

  void tick();
  StartupStep step() const { return step_; }

 private:
  // One tick of a fade: sets the alpha, advances the level; true when done.
  bool fadeTick(bool colourKey, bool fadingIn);

  StartupActions& actions_;
  StartupStep step_ = StartupStep::FetchContent;
  bool busy_ = false;
  float level_ = 0.0f;
  float step16_ = 16.0f;
  static constexpr float kFactor = 0.95f;
  float countdown_ = 0.0f;
  int tickCounter_ = 0;
};

