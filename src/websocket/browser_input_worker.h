#pragma once
#include "websocket/browser_input_queue.h"

// The thread that delivers browser-control input to the foreground target
// and the external browser. Their sends may wait seconds for a hung
// receiver, so they never run on the WebSocket service thread.

// Starts the worker with an empty queue.
void startBrowserInputWorker();
// Ends the worker after the send it is in, if any; inputs still waiting
// are dropped.
void stopBrowserInputWorker();
// Hands one input to the worker, in order (dropped when no worker runs).
void queueBrowserInput(const BrowserInput& input);
