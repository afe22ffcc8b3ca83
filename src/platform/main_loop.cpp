#include "platform/main_loop.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/desktop.h"
#include "platform/main_loop_internal.h"

namespace platform {
namespace {

struct LoopState {
  std::mutex mutex;
  std::deque<std::function<void()>> posted;
  std::deque<std::function<void()>> sent;
  bool running = false;
  bool quit = false;
  int quitCode = 0;
  bool timer = true;
  // Until this is set, the main thread is taken to be the one whose thread id equals the process
  // id, which on Linux is the initial thread.
  bool mainThreadSet = false;
  std::thread::id mainThread;
  int postedFd = -1;
  int sentFd = -1;
  int signalRead = -1;
  int signalWrite = -1;
};

LoopState& state() {
  // Never destroyed: worker threads may still post while the process exits.
  static LoopState* loop = [] {
    auto* made = new LoopState;
    made->postedFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    made->sentFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    int fds[2] = {-1, -1};
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
      made->signalRead = fds[0];
      made->signalWrite = fds[1];
    }
    return made;
  }();
  return *loop;
}

// A copy of the pipe's write end for the signal handler, which must not lock a mutex or trigger
// the allocation in state().
std::atomic<int> signalWriteFd{-1};

// Only passes the signal number on as one byte, because little else is allowed in a handler. The
// pipe is non-blocking, so a full one drops the byte rather than hanging the interrupted thread.
// errno is restored because that thread may be about to read it.
void onSignal(int number) {
  const int savedErrno = errno;
  const auto byte = static_cast<unsigned char>(number);
  const int fd = signalWriteFd.load(std::memory_order_relaxed);
  if (fd >= 0) {
    [[maybe_unused]] const ssize_t ignored = write(fd, &byte, 1);
  }
  errno = savedErrno;
}

// An eventfd adds up its writes, so several signals before a read leave one readable descriptor,
// and a single clearEvent resets it.
void signalEvent(int fd) {
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t ignored = write(fd, &one, sizeof one);
}

void clearEvent(int fd) {
  uint64_t count = 0;
  [[maybe_unused]] ssize_t ignored = read(fd, &count, sizeof count);
}

// Takes work items one at a time so that work queued by a running item (or
// by a nested loop inside it) still runs in order.
void runQueue(std::deque<std::function<void()>> LoopState::*queue, int fd) {
  LoopState& loop = state();
  // Cleared before the queue is drained: an item pushed later signals again and causes another
  // wake-up. Clearing afterwards could erase the signal of an item that was never seen.
  clearEvent(fd);
  for (;;) {
    std::function<void()> work;
    {
      std::lock_guard lock(loop.mutex);
      if ((loop.*queue).empty()) return;
      work = std::move((loop.*queue).front());
      (loop.*queue).pop_front();
    }
    // Runs without the lock, so the item may itself post work or ask the loop to quit.
    work();
  }
}

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

void installSignalHandler(int number, struct sigaction* previous) {
  // Stored before sigaction, so the handler finds the descriptor from its first call.
  signalWriteFd.store(state().signalWrite);
  struct sigaction action {};
  action.sa_handler = onSignal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(number, &action, previous);
}

// Holds the handlers found at construction and restores them on destruction, so they stay replaced
// until runMainLoop has finished its last drain.
struct SignalInstallation {
  struct sigaction previous[3];
  SignalInstallation() {
    for (int i = 0; i < 3; ++i) installSignalHandler(kSignals[i], &previous[i]);
  }
  ~SignalInstallation() {
    for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &previous[i], nullptr);
  }
  SignalInstallation(const SignalInstallation&) = delete;
  SignalInstallation& operator=(const SignalInstallation&) = delete;
};

}  // namespace

namespace detail {

int postedWorkFd() { return state().postedFd; }
int sentWorkFd() { return state().sentFd; }
int signalFd() { return state().signalRead; }

void runPostedWork() { runQueue(&LoopState::posted, state().postedFd); }
void runSentWork() { runQueue(&LoopState::sent, state().sentFd); }

void dispatchSignals(const MainLoopHandlers& handlers) {
  unsigned char numbers[64];
  for (;;) {
    const ssize_t got = read(state().signalRead, numbers, sizeof numbers);
    // The read end is non-blocking, so an empty pipe gives -1 and ends the loop.
    if (got <= 0) return;
    for (ssize_t i = 0; i < got; ++i) {
      // SIGHUP asks for a reload; the other two, SIGTERM and SIGINT, ask to quit.
      const auto& handler = numbers[i] == SIGHUP ? handlers.onReloadSignal : handlers.onQuitSignal;
      if (handler) handler();
    }
  }
}

void queueSentWork(std::function<void()> work) {
  LoopState& loop = state();
  {
    std::lock_guard lock(loop.mutex);
    loop.sent.push_back(std::move(work));
  }
  signalEvent(loop.sentFd);
}

bool quitRequested(int* code) {
  LoopState& loop = state();
  std::lock_guard lock(loop.mutex);
  if (code) *code = loop.quitCode;
  return loop.quit;
}

bool timerWanted() {
  LoopState& loop = state();
  std::lock_guard lock(loop.mutex);
  return loop.timer;
}

bool mainLoopRunning() {
  LoopState& loop = state();
  std::lock_guard lock(loop.mutex);
  return loop.running;
}

void setMainThread() {
  LoopState& loop = state();
  std::lock_guard lock(loop.mutex);
  loop.mainThread = std::this_thread::get_id();
  loop.mainThreadSet = true;
}

}  // namespace detail

int runMainLoop(const MainLoopHandlers& handlers) {
  LoopState& loop = state();
  {
    std::lock_guard lock(loop.mutex);
    if (loop.running) {
      std::fprintf(stderr, "morvext: the main loop is already running\n");
      return -1;
    }
    if (loop.mainThreadSet && loop.mainThread != std::this_thread::get_id() && isDesktop()) {
      // The toolkit's windows belong to the thread that chose the desktop mode.
      std::fprintf(stderr, "morvext: the main loop must run on the thread that made the windows\n");
      return -1;
    }
    loop.running = true;
    loop.mainThread = std::this_thread::get_id();
    loop.mainThreadSet = true;
  }
  int code = 0;
  {
    SignalInstallation signals;
    code = isDesktop() ? detail::runQtLoop(handlers) : detail::runHeadlessLoop(handlers);
    {
      std::lock_guard lock(loop.mutex);
      // Cleared under the mutex that runOnMainLoop holds while it tests the flag and queues. A
      // caller has therefore either queued already, and is served by the drain below, or sees
      // false and runs its function itself.
      loop.running = false;
    }
    // Whatever was queued before the loop stopped still runs, so that no
    // runOnMainLoop caller and no sender waits for ever.
    detail::runSentWork();
    detail::runPostedWork();
    // A signal that came too late for the loop is still handled.
    detail::dispatchSignals(handlers);
  }
  std::lock_guard lock(loop.mutex);
  // Read after the drains, since late work or a late signal may still have called quitMainLoop.
  // The request is reset here and not at the start, so one made before the loop runs is kept, yet
  // does not leak into the next run.
  if (loop.quit) code = loop.quitCode;
  loop.quit = false;
  loop.quitCode = 0;
  return code;
}

void catchQuitSignalsEarly() {
  // The loop's own installation keeps these and puts them back when it ends.
  installSignalHandler(SIGTERM, nullptr);
  installSignalHandler(SIGINT, nullptr);
}

void requestQuit() {
  const auto byte = static_cast<unsigned char>(SIGTERM);
  [[maybe_unused]] const ssize_t ignored = write(state().signalWrite, &byte, 1);
}

void quitMainLoop(int code) {
  LoopState& loop = state();
  {
    std::lock_guard lock(loop.mutex);
    loop.quit = true;
    loop.quitCode = code;
  }
  // Nothing was queued; the write only wakes the loop so that it can look at quitRequested.
  signalEvent(loop.postedFd);
}

void startTimer() {
  LoopState& loop = state();
  {
    std::lock_guard lock(loop.mutex);
    loop.timer = true;
  }
  signalEvent(loop.postedFd);
}

void stopTimer() {
  LoopState& loop = state();
  {
    std::lock_guard lock(loop.mutex);
    loop.timer = false;
  }
  signalEvent(loop.postedFd);
}

void postToMainLoop(std::function<void()> fn) {
  LoopState& loop = state();
  {
    std::lock_guard lock(loop.mutex);
    loop.posted.push_back(std::move(fn));
  }
  signalEvent(loop.postedFd);
}

bool postWhileMainLoopRuns(std::function<void()> fn) {
  LoopState& loop = state();
  {
    std::lock_guard lock(loop.mutex);
    if (!loop.running || loop.quit) return false;
    loop.posted.push_back(std::move(fn));
  }
  signalEvent(loop.postedFd);
  return true;
}

bool isMainLoopThread() {
  LoopState& loop = state();
  std::lock_guard lock(loop.mutex);
  return loop.mainThreadSet ? loop.mainThread == std::this_thread::get_id()
                            : gettid() == getpid();
}

void runOnMainLoop(const std::function<void()>& fn) {
  struct Completion {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::exception_ptr error;
  };
  // Shared with the queued item, which still touches the mutex while the woken caller may already
  // be returning.
  auto completion = std::make_shared<Completion>();
  LoopState& loop = state();
  {
    std::unique_lock lock(loop.mutex);
    const bool onMainThread = loop.mainThreadSet ? loop.mainThread == std::this_thread::get_id()
                                                 : gettid() == getpid();
    // On the main thread, waiting would block the very thread that has to run the item. With no
    // loop running, the function runs on the calling thread, whichever that is.
    if (!loop.running || onMainThread) {
      // Released first, because fn may call back into functions that take this mutex.
      lock.unlock();
      fn();
      return;
    }
    // Capturing fn by reference works because the caller stays in the wait below until the item
    // has finished.
    loop.posted.push_back([completion, &fn] {
      try {
        fn();
      } catch (...) {
        // Kept for the waiting caller, where it is rethrown, so an exception from fn does not
        // unwind through the main loop.
        completion->error = std::current_exception();
      }
      std::lock_guard doneLock(completion->mutex);
      completion->finished = true;
      completion->done.notify_all();
    });
  }
  signalEvent(loop.postedFd);
  std::unique_lock lock(completion->mutex);
  completion->done.wait(lock, [&] { return completion->finished; });
  if (completion->error) std::rethrow_exception(completion->error);
}

}  // namespace platform
