#pragma once
#include <string>

// Web-content capture input: the sink windows that receive captured pictures
// and sound, the web-capture controller's start and stop, and the short wait
// window that keeps channel requests out while a browser starts or stops.
//
// Not built yet: the sinks are not created and receive nothing, the
// controller is never started (startGlenvix answers false), and the wait
// window never opens.

void createCaptureSinks();
void destroyCaptureSinks();
bool startGlenvix(const std::string& address);
void stopGlenvix();
bool glenvixRunsWithAddress();
bool openWaitWindow(const std::string& text, int milliseconds, const std::string& timeoutText);
// Closes an expired window; whether a channel request must be ignored now.
bool waitWindowOpen();
