#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

// The 60 Hz frame clock: at every frame period it has the channel of an
// output draw the due picture into the next canvas buffer and posts that
// buffer to the output's encoding thread. It sleeps to its next deadline; a
// late wake-up (a busy machine) counts the periods it missed, so late
// pictures stand for several frame periods and the stream's time line keeps
// pace with real time.

constexpr double kFramePeriodMs = 16.66666666666666;
// The clock's own state, for the tick arithmetic.
struct FrameClockState {
  std::atomic<int64_t> clockStart{0};  // 0: restart at the next tick
  double picturesSent = 0.0;           // frame periods already given to the stream
  bool newPictureDrawn = false;
  // A new time line from the next tick (every channel start asks for one).
  void restart() { clockStart.store(0); }
};

// What one tick decided.
struct FrameClockTick {
  bool due = false;        // a picture was due and the channel was asked to draw
  bool posted = false;
  int32_t count = 0;       // frame periods the posted picture stands for
  bool keepPrevious = false;
  int64_t nextDueMs = 0;   // the start of the next frame period (clock time)
};

// One tick at NOW (ms) over STATE. DRAW is called when a picture is due with
// the elapsed milliseconds and answers whether the canvas changed; POST gets
// the count and keep-previous flag of a posted picture. OUTPUTSTARTED: the
// output takes pictures.
using FrameDrawFn = std::function<bool(int64_t elapsedMs)>;
using FramePostFn = std::function<void(int32_t count, bool keepPrevious)>;
FrameClockTick frameClockTick(FrameClockState& state, int64_t now, bool outputStarted,
                              const FrameDrawFn& draw, const FramePostFn& post);

// The clock's thread: calls TICK with the clock time (platform clockMs) and
// sleeps until the deadline TICK answers, or until wake() or stop().
class FrameClock {
 public:
  using TickFn = std::function<int64_t(int64_t nowMs)>;
  FrameClock() = default;
  FrameClock(const FrameClock&) = delete;
  FrameClock& operator=(const FrameClock&) = delete;
  ~FrameClock();

  // Starts the thread (once; false when it runs already).
  bool start(TickFn tick);
  // Ticks at once (a restarted time line starts now, not a period later).
  void wake();
  // Ends the thread and waits for it.
  void stop();
  bool running() const { return thread_.joinable(); }

 private:
  void run();

  TickFn tick_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
  bool woken_ = false;
  std::thread thread_;
};
