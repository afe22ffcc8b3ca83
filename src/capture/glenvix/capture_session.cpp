/*
 * Runs one capture session on a single main loop: run() sets up the control window, hook, capture
 * program and sound in that order, then waits. Window messages, the timer and signals all arrive
 * through that loop, and each way of ending leads to shutDown(), which undoes the setup step by
 * step and quits the loop. closing_ and timerOn_ keep late events from touching parts already
 * taken down.
 */
#include "capture/glenvix/capture_session.h"

#include <signal.h>

#include <cstdio>

#include "capture/glenvix/glenvix_program.h"
#include "capture/glenvix/titled_window_watch.h"
#include "capture/sink_sender.h"
#include "core/capture_messages.h"
#include "platform/clock.h"
#include "platform/main_loop.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace {

constexpr uint32_t kMsgDestroy = 0x0002;
constexpr int64_t kTimerPeriodMs = 100;

}  // namespace

// The connection is kept by reference, so it must outlive the session.
CaptureSession::CaptureSession(capture::X11Connection& connection,
                               capture::XWindowId browserWindow, std::unique_ptr<HookLibrary> hook,
                               std::string address, int rate, int mode, bool takesInput)
    : connection_(connection),
      browserWindow_(browserWindow),
      hook_(std::move(hook)),
      address_(std::move(address)),
      rate_(rate),
      mode_(mode) {
  if (takesInput) {
    input_ = std::make_unique<XTestInput>(connection_, browserWindow_);
    if (!input_->available()) {
      std::fprintf(stderr, "Glenvix: the private display has no XTest; the page takes no input\n");
      input_.reset();
    }
  }
}

CaptureSession::~CaptureSession() {
  // shutDown() empties captureProgram_, so this acts only when the session is destroyed without
  // having gone through it.
  if (captureProgram_) platform::stopHelper(*captureProgram_, 1000);
}

int CaptureSession::run() {
  controlWindow_ = std::make_unique<platform::MessageWindow>(
      kControlWindowName, kControlWindowName,
      [this](const platform::IncomingMessage& message) { return onMessage(message); });
  hook_->setHook(browserWindow_, controlWindow_->handle());
  startCaptureProgram();
  capture::SinkSender pictureSink(kExternalPictureSinkClass, kExternalPictureSinkTitle);
  pictureSink.send(kReadyMessageId, buildReadyMessage(address_));
  sound_ = std::make_unique<PcSoundRelay>();
  // Armed only now because a tick may call shutDown(), which uses sound_.
  timerOn_ = true;
  nextTickMs_ = clockMs() + kTimerPeriodMs;

  platform::MainLoopHandlers handlers;
  handlers.onTimer = [this] {
    const int64_t now = clockMs();
    if (timerOn_ && now >= nextTickMs_) {
      // Ticks missed while the loop was busy are dropped, not bunched.
      nextTickMs_ += kTimerPeriodMs;
      // A tick due at 1000 and run at 1030 leaves the next at 1100; run at 1350, it moves to 1450.
      if (nextTickMs_ <= now) nextTickMs_ = now + kTimerPeriodMs;
      onTimer();
    }
  };
  // Ended by a signal: the same way out as a close, so the PC's sound and
  // the browser window are put right.
  handlers.onQuitSignal = [this] { shutDown(); };
  handlers.onReloadSignal = [this] { shutDown(); };
  const int code = platform::runMainLoop(handlers);
  // Not dropped in shutDown(), which can be running inside this window's own message handler.
  controlWindow_.reset();
  return code;
}

void CaptureSession::startCaptureProgram() {
  platform::HelperOptions options;
  options.program = platform::programFolderPath() + "Zembrot";
  options.searchPath = false;
  options.args = {std::to_string(connection_.windowProcessId(browserWindow_)),
                  std::to_string(rate_), std::to_string(mode_)};
  // The window found here; Zembrot would otherwise look for it by the
  // process and the title, which the page has changed by now.
  options.environment = {"MORVEXT_CAPTURE_WINDOW=" + std::to_string(browserWindow_)};
  options.quietOutput = false;
  captureProgram_ = platform::startHelper(options);
  if (!captureProgram_) std::fprintf(stderr, "Glenvix: cannot start %s\n", options.program.c_str());
}

void CaptureSession::tellInterfaceShell(int64_t lParam) const {
  // Looked up anew for each call, so a shell that is not running is skipped and one started later
  // is found.
  const platform::WindowHandle shell = platform::findWindow(kInterfaceShellClass);
  if (shell != 0) platform::sendMessage(shell, kMsgBrowserToFront, browserWindow_, lParam);
}

platform::LResult CaptureSession::onMessage(const platform::IncomingMessage& message) {
  switch (message.message) {
    case kMsgBrowserToFront:
      tellInterfaceShell(0);
      return 0;
    case platform::kMsgCopyData: {
      if (!input_ || closing_) return 0;
      const BrowserCommand command =
          decodeBrowserCommand(message.dwData, message.data.data(), message.data.size());
      return input_->play(command) ? 1 : 0;
    }
    case platform::kMsgClose:
    case kMsgDestroy:
      // Answered only after the whole shut-down, which can take several seconds; a new instance
      // closing this one relies on that.
      shutDown();
      return 1;
    default:
      return 0;
  }
}

void CaptureSession::onTimer() {
  platform::reapChildren();
  if (hook_->hasChromeClosed()) {
    timerOn_ = false;
    sleepMs(500);
    shutDown();
    return;
  }
  // Tells the shell once, with 1; requests relayed from onMessage() carry 0.
  if (firstTick_) {
    firstTick_ = false;
    tellInterfaceShell(1);
  }
}

void CaptureSession::shutDown() {
  // A close, a signal and the timer can each ask for this; only the first does the work.
  if (closing_) return;
  closing_ = true;
  // Told to stop before the waits below, so the audio thread can hand the streams back meanwhile.
  sound_->stop();
  // No later tick may reach onTimer(), which uses hook_ after it is reset here.
  timerOn_ = false;
  requestWindowClose(connection_, browserWindow_);
  sleepMs(1000);
  // Up to 20 looks 100 ms apart: with the second above, the browser gets about 3 s to go.
  for (int look = 0; look < 20; ++look) {
    if (hook_->hasChromeClosed()) {
      hook_->removeHook();
      break;
    }
    sleepMs(100);
  }
  // This wait ends after about 2 s, but resetting sound_ below joins the thread however long it
  // takes.
  for (int wait = 0; wait < 20 && !sound_->finished(); ++wait) sleepMs(100);
  hook_->removeHook();
  hook_.reset();
  // Zembrot ends with the window; one that has not yet is told to.
  if (captureProgram_) platform::stopHelper(*captureProgram_, 1000);
  captureProgram_.reset();
  // The PC's sound must be back before this process ends.
  sound_.reset();
  platform::quitMainLoop(0);
}
