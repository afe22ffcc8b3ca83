#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "control/offscreen_browser.h"
#include "control/output.h"
#include "stream/canvas_pictures.h"
#include "stream/frame_clock.h"
#include "stream/live_streams.h"
#include "stream/recording.h"

class Dlna;
class TvControl;
class FailureObserver;

// The stream engine: the outputs 0 (the recording), 1 and 2, the frame
// clock that draws and posts the started live outputs (output 1 always, for
// its thumbnail), and the one off-screen browser whose page the web channel
// shows. Built once by the application and handed by reference to
// what uses it; it is the live delivery's LiveStreams and the thumbnails'
// CanvasPictures.
class Engine final : public LiveStreams, public CanvasPictures {
 public:
  static constexpr int kOutputs = 3;
  static constexpr int kRecording = 0;

  explicit Engine(FailureObserver& failures);
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;
  ~Engine() override;

  // Output NUMBER (0..2); any other number gives output 1, the one the
  // interface always has.
  Output& output(int number);
  bool validOutput(int number) const { return number >= 0 && number < kOutputs; }
  FailureObserver& failures() { return failures_; }
  // The recording, which follows output 1.
  Recording& recording() { return *recording_; }
  OffscreenBrowser& browser() { return browser_; }

  // How a channel draws: set by the switcher, which knows the channels.
  // Draws OUTPUT's due picture into CANVAS; see Switcher::drawFrame.
  using DrawFn = std::function<bool(Output& output, uint8_t* canvas, int64_t elapsedMs,
                                    int32_t& lastWidth, int32_t& lastHeight,
                                    int64_t* picturePts)>;
  void setDraw(DrawFn draw);
  // Called with the renderer UUID and state whenever a watched renderer's
  // transport changes (the switcher's TV remote).
  using TransportFn = std::function<void(const std::string& uuid, const std::string& state)>;
  void setTransportListener(TransportFn listener);
  // Told when the read that ended an output's wait for its TV was a probe.
  using ProbeFn = std::function<void(int output)>;
  void setProbeListener(ProbeFn listener);

  // Starts the encoding threads and the clock, and listens to the TVs.
  // True once running (also when it ran already).
  bool start();
  // Stops the clock and the encoding threads and waits for them.
  void stopThreads();
  // Everything at shutdown: the threads, then every output closed.
  void shutdown();
  bool stopping() const { return stopping_.load(); }
  bool running() const { return clock_.running(); }

  // A live output's picture into its stream (and output 1's into the
  // recording while it records). For the encoding threads and tests.
  void encodeLive(int output, int32_t count, int64_t picturePts = -1);
  // One tick of the clock at NOW over every live output; the next deadline.
  int64_t tick(int64_t now);

  // DLNA, built after the engine (it reads the engine's streams) and
  // attached until it stops: the outputs tell their renderers to play and
  // stop through it, and what the TVs do comes back from it.
  void attachDlna(Dlna* dlna);
  Dlna* dlna() const { return dlna_.load(); }
  // Only what the outputs need of DLNA (tests attach a stand-in).
  void attachTvs(TvControl* tvs);
  TvControl* tvs() const { return tvs_.load(); }
  // Tells RENDERERID to stop, whichever output it was on.
  void stopRenderer(const std::string& rendererId);

  // LiveStreams
  LiveStreamRing* ring(int output) override;
  // Each reader keeps its own position in the ring: nothing to count.
  void readerJoined(int) override {}
  void readerLeft(int) override {}
  void realRead(int output) override;
  void readWasAProbe(int output) override;
  // CanvasPictures
  const uint8_t* latestCanvas(int output, int64_t& lastNumber) override;

 private:
  FailureObserver& failures_;
  OffscreenBrowser browser_;
  std::atomic<Dlna*> dlna_{nullptr};
  std::atomic<TvControl*> tvs_{nullptr};
  std::array<std::unique_ptr<Output>, kOutputs> outputs_;
  std::unique_ptr<Recording> recording_;
  DrawFn draw_;
  TransportFn transport_;
  ProbeFn probe_;
  std::atomic<bool> stopping_{false};
  // The start-up and an early launch may both start the engine.
  std::mutex startMutex_;
  FrameClock clock_;  // last: its thread goes first
};
