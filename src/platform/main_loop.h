#pragma once
#include <functional>

// The main thread's event loop: Qt's when a display is in use, a plain loop
// headless. It runs a 16 ms timer, runs work posted from other threads on the
// main thread, and turns SIGTERM/SIGINT and SIGHUP into callbacks there.
namespace platform {

struct MainLoopHandlers {
  std::function<void()> onTimer;   // every 16 ms while the timer runs
  std::function<void()> onQuitSignal;    // SIGTERM, SIGINT
  std::function<void()> onReloadSignal;  // SIGHUP
};

// Runs the loop on the calling thread until quitMainLoop; returns its code.
// The signal handlers are installed while it runs. Work still queued when it
// stops runs before it returns. A quitMainLoop before it starts makes it
// return at once.
int runMainLoop(const MainLoopHandlers& handlers);
void quitMainLoop(int code);  // any thread

// Catches the quit signals (SIGTERM, SIGINT) from now on, before the loop
// runs: one that comes during start-up is kept and handled by the loop's
// quit handler as soon as the loop runs, instead of ending the process.
// A program calls it first thing.
void catchQuitSignalsEarly();
// Asks for the loop's quit handler as SIGTERM does (any thread): it runs on
// the main thread, at once or as soon as the loop runs.
void requestQuit();

void startTimer();  // the timer starts running with runMainLoop
void stopTimer();

// Runs FN on the main thread. postToMainLoop returns at once (work posted
// before the loop starts runs when it starts); runOnMainLoop waits until FN
// has run (runs it directly when called on the main thread, or when no loop
// is running) and passes on what FN throws.
void postToMainLoop(std::function<void()> fn);
void runOnMainLoop(const std::function<void()>& fn);
// postToMainLoop only while the loop runs; false (FN dropped) otherwise, for
// work that a caller without a loop does in its own way.
bool postWhileMainLoopRuns(std::function<void()> fn);
// The main thread: the one running the loop, else the one that last ran it
// or chose the desktop mode, else the process's first thread.
bool isMainLoopThread();

}  // namespace platform
