#pragma once
#include <functional>

// The thread the UPnP stack lives on: a GLib main loop with a main context
// of its own. Every GObject of the stack is made, used and released there.

// Starts the thread and runs SETUP on it; returns SETUP's result. When it is
// false the thread ends again.
bool startUpnpThread(const std::function<bool()>& setUp);
// Runs TEARDOWN on the thread, then ends its loop and joins it.
void stopUpnpThread(const std::function<void()>& tearDown);
bool upnpThreadRunning();

// Runs WORK on the thread and waits until it has run; at once when called on
// the thread itself. False (WORK not run) when the thread is not running.
bool runOnUpnpThread(const std::function<void()>& work);
// Queues WORK for the thread without waiting; false when it is not running.
bool postToUpnpThread(std::function<void()> work);
