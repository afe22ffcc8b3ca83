#pragma once
// What the headless and the Qt event loop share: the work queues, the quit
// request, the timer switch and the signal pipe. Both loops watch the same
// descriptors, so work can be queued before either has started.
#include <functional>

#include "platform/main_loop.h"

namespace platform::detail {

// Readable while posted work (postToMainLoop, runOnMainLoop, quit and timer
// changes) waits.
int postedWorkFd();
// Readable while messages sent to the main loop's windows wait. A send from
// the main thread watches this too, so a window of ours can answer while we
// wait for another program (the way a blocking window-message send works).
int sentWorkFd();
// Readable when SIGTERM, SIGINT or SIGHUP arrived.
int signalFd();

void runPostedWork();
void runSentWork();
// Calls the handler of every signal that arrived.
void dispatchSignals(const MainLoopHandlers& handlers);

// Queues a message delivery for the main thread. It runs when the loop runs,
// or earlier while the main thread waits in a send.
void queueSentWork(std::function<void()> work);

bool quitRequested(int* code);
bool timerWanted();
bool mainLoopRunning();

// The thread that owns the loop (and, on a desktop, every window).
void setMainThread();

int runHeadlessLoop(const MainLoopHandlers& handlers);
int runQtLoop(const MainLoopHandlers& handlers);

}  // namespace platform::detail
