/*
 * Carries start-up from the content fetch through server start, the splash fades and the browser
 * launch to normal running. tick() does the work of the current step and picks the next; timed
 * waits count ticks down in countdown_. The ramps share level_ and step16_, so the step before a
 * ramp must reset both.
 */
#include "app/startup_sequence.h"

namespace {

// The layered alpha takes the level truncated to an integer, low 8 bits.
uint8_t alphaOf(float level) { return static_cast<uint8_t>(static_cast<int>(level) & 0xFF); }

}  // namespace

// The step shrinks by 5 percent a tick (16, 15.2, 14.44), its sum nearing 320, so a ramp from 0
// passes 255 on its 32nd tick; a factor whose sum stayed below 255 would never finish. The alpha
// is set before the level moves, so the caller sets the exact end value itself.
bool StartupSequence::fadeTick(bool colourKey, bool fadingIn) {
  actions_.setSplashAlpha(alphaOf(level_), colourKey);
  level_ += step16_;
  step16_ *= kFactor;
  if (fadingIn) return level_ > 255.0f;
  return level_ < 0.0f;
}

void StartupSequence::tick() {
  // A tick arriving while an action still runs returns here, so no step is entered twice.
  if (busy_) return;
  busy_ = true;
  actions_.advancePanel();

  switch (step_) {
    case StartupStep::FetchContent:
      actions_.setSplashAlpha(0, true);
      actions_.startContentFetch();
      step_ = StartupStep::AwaitContent;
      break;

    case StartupStep::AwaitContent: {
      const float result = actions_.contentResult();
      if (result > 99.0f) {
        step_ = StartupStep::StartServers;
      } else if (result < 0.0f) {
        actions_.exitProcess(0);
        // Keeps later ticks idle should exitProcess return.
        step_ = StartupStep::Ended;
      }
      break;
    }

    case StartupStep::StartServers:
      if (!actions_.startWebServerThread()) {
        actions_.showMessage("Initialisation Failure (2)", "");
        step_ = StartupStep::Quit;
        break;
      }
      actions_.showVersionLabel(kVersionLabelText);
      actions_.loadScreensaverPictures();
      level_ = 0.0f;
      step16_ = 16.0f;
      step_ = StartupStep::SplashFadeIn;
      break;

    case StartupStep::SplashFadeIn:
      if (fadeTick(true, true)) {
        actions_.setSplashAlpha(255, true);
        countdown_ = 60.0f;
        step_ = StartupStep::SplashHold;
      }
      break;

    case StartupStep::SplashHold:
      // Tested after the decrement, so 60 lasts 61 ticks, about one second.
      countdown_ -= 1.0f;
      if (countdown_ < 0.0f) {
        level_ = 255.0f;
        step16_ = -16.0f;
        step_ = StartupStep::SplashFadeOut;
      }
      break;

    case StartupStep::SplashFadeOut:
      if (fadeTick(true, false)) {
        actions_.initialiseServer();  // still marked busy: no nested tick runs
        actions_.setSplashAlpha(0, true);
        countdown_ = 2.0f;
        actions_.launchBrowserAndShell();
        actions_.createCaptureSinks();
        step_ = StartupStep::HideWindow;
      }
      break;

    case StartupStep::HideWindow:
      countdown_ -= 1.0f;
      if (countdown_ < 0.0f) {
        actions_.hideMainWindow();
        actions_.addTrayIcon();
        countdown_ = 30.0f;
        step_ = StartupStep::AnnounceBrowser;
      }
      break;

    case StartupStep::AnnounceBrowser:
      countdown_ -= 1.0f;
      if (countdown_ < 0.0f) {
        level_ = 0.0f;
        step16_ = 16.0f;
        actions_.announceBrowser();
        step_ = StartupStep::OpeningRamp;
      }
      break;

    case StartupStep::OpeningRamp:
      if (fadeTick(false, true)) {
        actions_.setSplashAlpha(255, false);
        actions_.startStreamEngine();
        actions_.showBrowser();
        step_ = StartupStep::Running;
      }
      break;

    case StartupStep::Running:
      tickCounter_ += 1;
      // True on every 32nd tick, about twice a second.
      if ((tickCounter_ & 0x1F) == 0) actions_.serviceTick();
      break;

    case StartupStep::Quit:
      step_ = StartupStep::Ended;
      actions_.quit();
      break;

    case StartupStep::Ended:
      break;
  }
  busy_ = false;
}
