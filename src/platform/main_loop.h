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
int runMainLoop(const MainLoopHandlers& handlers);
void quitMainLoop(int code);

void startTimer();  // the timer starts running with runMainLoop
void stopTimer();

// Runs FN on the main thread. postToMainLoop returns at once;
// runOnMainLoop waits until FN has run (runs it directly when called on the
// main thread, or when no loop is running).
void postToMainLoop(std::function<void()> fn);
void runOnMainLoop(const std::function<void()>& fn);
bool isMainLoopThread();

}  // namespace platform
