#pragma once
#include <memory>
#include <optional>
#include <string>

#include "capture/glenvix/hook_library.h"
#include "capture/glenvix/pc_sound_relay.h"
#include "capture/glenvix/xtest_input.h"
#include "capture/x11_connection.h"
#include "platform/message_window.h"

// Glenvix once the browser window is found: the control window, the hook,
// Zembrot, the ready message, the audio thread and the 100 ms timer, until
// the browser window goes or a close arrives. On its private display
// (TAKESINPUT) the control window also takes the tablet's mouse, wheel,
// keys and text for the page and plays them into the browser window; on a
// real desktop the person at the PC has the mouse and such input is
// answered with 0 and left alone.
class CaptureSession {
 public:
  CaptureSession(capture::X11Connection& connection, capture::XWindowId browserWindow,
                 std::unique_ptr<HookLibrary> hook, std::string address, int rate, int mode,
                 bool takesInput);
  ~CaptureSession();
  CaptureSession(const CaptureSession&) = delete;
  CaptureSession& operator=(const CaptureSession&) = delete;

  // Runs the main loop until the shut-down sequence ends it; its code.
  int run();

 private:
  platform::LResult onMessage(const platform::IncomingMessage& message);
  void onTimer();
  void tellInterfaceShell(int64_t lParam) const;
  void startCaptureProgram();
  void shutDown();

  capture::X11Connection& connection_;
  capture::XWindowId browserWindow_;
  std::unique_ptr<HookLibrary> hook_;
  std::string address_;
  int rate_;
  int mode_;
  std::unique_ptr<XTestInput> input_;
  std::unique_ptr<platform::MessageWindow> controlWindow_;
  std::optional<int> captureProgram_;
  std::unique_ptr<PcSoundRelay> sound_;
  bool closing_ = false;
  bool firstTick_ = true;
  bool timerOn_ = false;
  int64_t nextTickMs_ = 0;
};
