#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "media/capture_audio.h"
#include "media/rgb_to_i420.h"
#include "platform/message_window.h"

// Web-content capture input: the three sink windows that receive captured
// pictures and sound, their checks and the hand-over into the frame store
// (the web source) and the sound ring of the output that shows it, the start
// and stop of the web-capture controller, and the short wait window that
// keeps channel requests out while a browser starts or stops.

// The web mode the sinks accept: none (every sink ignores its messages, set
// for a moment at every web channel switch), pictures of the off-screen
// browser, or of the web-capture controller.
constexpr int WEB_MODE_NONE = 0;
constexpr int WEB_MODE_DIRECT = 1;
constexpr int WEB_MODE_EXTERNAL = 2;

struct AudioSyncRing;
class FrameStore;

class CaptureInput {
 public:
  // Pictures go to FRAMES' web source, sound to SOUND until setSound.
  CaptureInput(FrameStore& frames, AudioSyncRing& sound);
  ~CaptureInput();
  CaptureInput(const CaptureInput&) = delete;
  CaptureInput& operator=(const CaptureInput&) = delete;

  int webMode() const { return webMode_.load(); }
  void setWebMode(int mode) { webMode_.store(mode); }
  // The sound ring of the output that shows the web capture from now on; its
  // first picture turns that ring's sound on.
  void setSound(AudioSyncRing& sound);

  // Registers the three sink windows, which answer on the main thread, and
  // takes them away again (also when the input goes).
  void createSinks();
  void destroySinks();

  // The sinks' handlers (what each window answers).
  platform::LResult handleAudioSinkMessage(const platform::IncomingMessage& message);
  platform::LResult handleDirectPictureMessage(const platform::IncomingMessage& message);
  platform::LResult handleExternalPictureMessage(const platform::IncomingMessage& message);
  // Waits until every sound block handed over so far is converted and in
  // the sound ring.
  void drainAudio() { audio_.drain(); }

  bool startGlenvix(const std::string& address);
  void stopGlenvix();
  bool glenvixRunsWithAddress() const { return runsWithAddress_.load(); }
  bool openWaitWindow(const std::string& text, int milliseconds, const std::string& timeoutText);
  // Closes an expired window; whether a channel request must be ignored now.
  bool waitWindowOpen();
  void closeWaitWindow();

 private:
  bool launchGlenvix(const std::vector<std::string>& args);

  FrameStore& frames_;
  // One a sink: each turns its pictures into I420 as it stores them.
  RgbToI420 directConverter_;
  RgbToI420 externalConverter_;
  CaptureAudio audio_;
  std::atomic<int> webMode_{WEB_MODE_NONE};
  std::unique_ptr<platform::MessageWindow> audioSink_;
  std::unique_ptr<platform::MessageWindow> directSink_;
  std::unique_ptr<platform::MessageWindow> externalSink_;

  struct WaitWindow {
    std::mutex mutex;
    bool open = false;
    int64_t deadlineMs = 0;
    std::string text;         // stored, not shown
    std::string timeoutText;  // stored, not shown
  };
  WaitWindow wait_;
  std::atomic<bool> runsWithAddress_{false};
  std::atomic<bool> glenvixMissingLogged_{false};
};
