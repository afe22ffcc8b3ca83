#pragma once
#include <string>

// Web-content capture input: the sink windows that receive captured pictures
// and sound, the web-capture controller's start and stop, and the short wait
// window that keeps channel requests out while a browser starts or stops.
//
// Not built yet: the sinks are not created and receive nothing, the
// controller is never started (startGlenvix answers false), and the wait
// window never opens.

// The web mode the sinks accept: none (every sink ignores its messages, set
// for a moment at every web channel switch), pictures of the off-screen
// browser, or of the web-capture controller.
constexpr int WEB_MODE_NONE = 0;
constexpr int WEB_MODE_DIRECT = 1;
constexpr int WEB_MODE_EXTERNAL = 2;
int webMode();
void setWebMode(int mode);

void createCaptureSinks();
void destroyCaptureSinks();
bool startGlenvix(const std::string& address);
void stopGlenvix();
bool glenvixRunsWithAddress();
bool openWaitWindow(const std::string& text, int milliseconds, const std::string& timeoutText);
// Closes an expired window; whether a channel request must be ignored now.
bool waitWindowOpen();
